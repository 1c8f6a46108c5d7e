// The #UD record: what happened on the last call, gathered from all over the controller and printed by AT#UD.
// The comments give each item's tag in the report.
#pragma once

#include <array>
#include <span>

#include "modem/common/types.h"

namespace k41::controller {

enum class CallSetupResult : u8 {
    no_previous_call = 0,
    no_dial_tone = 1,
    congestion = 2,
    busy = 3,
    no_signal = 4,
    data_answer_tone = 7,
    data_calling_tone = 8,
    fax_answer_tone = 9,
    fax_calling_tone = 10,
    v8bis_signal = 11,
};

enum class MultimediaMode : u8 { data = 0, fax = 1, voice = 2, voice_view = 3, v80 = 9 };
enum class DteInterfaceMode : u8 { asynchronous, v80_transparent, v80_framed };
enum class DiagProtocol : u8 { none = 0, lapm = 1, mnp = 2, mnp10 = 0x80 };
enum class DiagCompression : u8 { none = 0, on_lapm = 1, on_mnp = 0x80 };

enum class TerminationCause : u8 {
    unidentified = 0,
    no_previous_call = 1,
    call_in_progress = 2,
    inactivity = 24,
    no_v8_agreement = 25,
    dtr_dropped = 32,
    no_number = 40,
    blacklisted = 41,
    line_in_use = 43,
    setup_timer_expired = 44,
    no_dial_tone = 47,
    busy = 49,
    long_space = 52,
    carrier_lost = 60,
    training_failed = 61,
    no_common_modulation = 62,
    retrain_failed = 63,
    plain_answer_tone = 66,
    key_abort = 80,
    hangup_command = 81,
    reset_command = 82,
    frame_reject = 90,
    no_error_control = 91,
    protocol_violation = 92,
    retransmission_limit = 93,
    negotiation_failed = 94,
    disconnect_received = 95,
    sabme_received = 96,
};

// The bits of `diagnostic_modem_mode`. An item is printed when its mask shares one of them.
namespace diag_mode {
inline constexpr u32 v8_used = 0x01;
inline constexpr u32 error_control = 0x02;
inline constexpr u32 v21_or_v17 = 0x04;
inline constexpr u32 after_reset = 0x10;  // The four phases, one at a time.
inline constexpr u32 connecting = 0x20;
inline constexpr u32 connected = 0x40;
inline constexpr u32 ended = 0x80;
inline constexpr u32 phases = 0xF0;
}  // namespace diag_mode

// Up to nine V.8 octets, kept for printing in hexadecimal.
struct DiagOctets {
    std::array<u8, 9> octets{};
    u8 length = 0;

    void assign(std::span<const u8> message);
};

struct PoundUd {
    bool poll_complete = true;  // Cleared by a connection: the pump's measurements are then collected once.

    // clang-format off
    CallSetupResult  call_setup_result{};           // 01
    MultimediaMode   multimedia_mode{};             // 02
    DteInterfaceMode dte_interface_mode{};          // 03
    DiagOctets       v8_cm{}, v8_jm{};              // 04, 05
    u32 rx_level = 0, tx_level = 0;                 // 10, 11: dB below 0 dBm
    u32 snr = 0, mse = 0;                           // 12, 13
    u32 near_echo_loss = 0, far_echo_loss = 0;      // 14, 15
    u32 far_echo_delay = 0, round_trip_delay = 0;   // 16, 17
    u32 v34_info = 0;                               // 18
    u32 tx_carrier = 0xFF, rx_carrier = 0xFF;       // 20, 21
    u32 tx_symbol_rate = 0, rx_symbol_rate = 0;     // 22, 23
    u32 tx_carrier_hz = 0, rx_carrier_hz = 0;       // 24, 25
    u32 first_tx_rate = 0, first_rx_rate = 0;       // 26, 27
    u32 carrier_losses = 0, renegotiations = 0;     // 30, 31
    u32 retrains_requested = 0, retrains_granted = 0;  // 32, 33
    u32 last_tx_rate = 0, last_rx_rate = 0;         // 34, 35
    DiagProtocol protocol{};                        // 40
    u32 frame_size = 0;                             // 41
    u32 link_timeouts = 0, link_naks = 0;           // 42, 43
    DiagCompression compression{};                  // 44
    u32 dictionary_size = 0;                        // 45
    u32 tx_flow_control = 2, rx_flow_control = 2;   // 50, 51
    u32 tx_characters = 0, rx_characters = 0;       // 52, 53
    u32 tx_characters_lost = 0, rx_characters_lost = 0;  // 54, 55
    u32 tx_frames = 0, rx_frames = 0;               // 56, 57
    u32 tx_frame_errors = 0, rx_frame_errors = 0;   // 58, 59
    TerminationCause termination_cause = TerminationCause::no_previous_call;  // 60
    bool off_hook = false;                          // C1, bit 1: the DAA module has taken the line
    u32 seconds_online = 0;                         // D0
    // clang-format on
};

inline PoundUd pound_ud{};
inline u32 diagnostic_modem_mode{};

// Replaces the phase in `diagnostic_modem_mode` and keeps its other bits.
void set_diagnostic_phase(u32 phase);

// Resets the record for a new call.
void pound_ud_init();

// Resets the fixed items at the end of the report; asks the pump for its version.
void init_extended_diagnostic_cmds();

// AT#UD.
void diag_data_output();

// Records the protocol and compression of the data link that has just come up.
void diag_protocol();

// One step of the slow poll that collects the pump's line measurements after a connection.
void get_modem_diags();

}  // namespace k41::controller
