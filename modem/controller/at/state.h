// Where the AT command unit stands: its state, the mode each state runs in, the sub-states, and the flags of the
// command line and of the call in progress.
#pragma once

#include <array>

#include "modem/common/types.h"

namespace k41::controller {

enum class AcuState : u8 { idle, parse, originate, answer, online, hangup, test };

// A state and its mode together select an event table and a background function.
enum class AcuMode : u8 { offline, online_command, data_call, fax, test_command, voice, local_test, remote_test, v8 };

struct AcuModes {
    std::array<AcuMode, 7> of_state{};
    AcuMode& operator[](AcuState state) { return of_state[static_cast<u8>(state)]; }
};

inline AcuState acu_state = AcuState::idle;
inline AcuModes state_type;
inline AcuState previous_acu_state = AcuState::idle;  // where a loop that the far end asked for returns to

enum class ParseStep : u8 { prefix, collect, start, execute, finish, pause, return_online, line_status };
enum class OriginateStep : u8 { start, no_dialling, wait_dial_tone, dial, start_modem, handshake, wait };
enum class AnswerStep : u8 { off_hook, listen_for_fax, start_modem, handshake };
enum class HangupStep : u8 {
    start,
    drain,
    stop_link,
    physical_start,
    long_space,
    drop,
    wait_carrier_off,
    on_hook,
    complete,
    end_fax,
};

inline ParseStep st_parse{};
inline OriginateStep st_orig{};
inline AnswerStep st_answ{};
inline HangupStep st_hangup{};
inline bool st_retrain = false;  // a retrain or renegotiation is being supervised

// The numbers are those of the &T command.
enum class LoopTest : u8 {
    none = 0,
    analog = 1,
    local_digital = 3,
    remote_digital = 6,
    remote_self_test = 7,
    analog_self_test = 8,
};
inline LoopTest test_in_progress = LoopTest::none;

// The controller's life.
inline bool acu_loop = false;  // clear: master_init runs at the start of the next pass

struct ResetRequest {
    bool pending = false;    // ATZ is under way
    bool restarted = false;  // and master_init has been asked to run
    u8 profile = 0;
    explicit operator bool() const { return pending; }
};
inline ResetRequest at_z_command;
inline bool at_z_rsp_reqd = false;

// The command line.
inline bool send_ok = false;         // the line ends with OK unless a handler clears this
inline bool error_occurred = false;  // the line ends with ERROR
inline bool at_h_command = false;    // the hang-up came from ATH: the line goes on afterwards
inline bool on_line_command = false;
inline bool dont_echo = false;
inline bool dont_autobaud = false;
inline u16 delay_to_exec = 0;  // 10 ms ticks between a line's end and its execution

// The call.
enum class Hook : u8 { off, on };
inline Hook hook = Hook::on;

// S27's synchronous modes.
enum class CommMode : u8 { asynchronous, sync_after_dialling, sync_dtr_dials, sync_dtr_connects, synchronous };
inline CommMode comm_mode = CommMode::asynchronous;

inline bool acu_dialing = false;  // ATD has asked for the line check
inline bool V8Used = false;
inline bool mnp_active = false;
inline bool reconfigure = false;  // a setting of the running link has changed
inline bool escape_received = false;
inline bool escape_mode = true;  // escapes are allowed
inline bool long_space_disconnect = false;
inline bool tone_disconnect = false;
inline bool user_initiated_hangup = false;
inline bool delay_before_hangup = false;       // the data link must be stopped in good order first
inline bool etbm_delay_before_hangup = false;  // and before that, its buffered data sent
inline u8 acu_cntrld_hangup = 0;               // +VNH; unless 0, a call's end leaves the hook to the terminal
inline bool acu_hangup_line = true;            // the hang-up under way ends on hook
inline bool fax_ct_detected = false;
inline bool fax_connected = false;

}  // namespace k41::controller
