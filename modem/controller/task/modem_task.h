// The modem task: the controller's side of the data pump's life cycle. It polls the pump's status on every background
// pass and follows a call from handshake to online, through retrains and renegotiations, to the drop.
#pragma once

#include "modem/common/types.h"
#include "modem/cram/packets.h"

namespace k41::controller {

enum class ModemTaskState : u8 {
    idle,
    originating,
    answering,
    online,
    drop_requested,
    dropping,
    retraining,
    fax_answering,
    fax_originating,
    fax_online,
    fax_ending,
    renegotiating,
    call_waiting,
    on_hold,
};

enum class HangupReason : u8 { none = 0, retrain_timeout = 9, cleardown = 18 };

inline ModemTaskState modem_state = ModemTaskState::idle;
inline PumpStatus modem_status = PumpStatus::idle;
inline HangupReason hangup_reason = HangupReason::none;
inline bool modem_has_connected = false;
inline bool cleardown_started = false;
inline u16 retrain_count = 0;
inline u16 reneg_count = 0;
inline u16 mt_cts_timer = 0;  // 10 ms ticks until the fax transmitter has trained

void mt_init();
// No caller here: the voice controller's hang-up does the same with mt_return_to_idle and its own steps.
void mt_reset();           // on hook, and the pump idle
void mt_return_to_idle();  // the pump idle
void modem_task_background();
void modem_timer();  // timer context, every 10 ms
PumpStatus update_modem_status();

// A handshake begins: nothing of the last one is to be supervised any longer.
void reset_link_supervision();

// Ends the call; `graceful` asks for the modulation's clear-down procedure first.
void mt_drop(bool graceful);

// Retrains or renegotiates the link. Both do nothing when the state or the modulation does not allow it.
void mt_retrain();
void mt_reneg(u16 rate, bool auxiliary_channel);

// False once the carrier counts as lost.
bool check_CD();
inline bool get_cts() { return mt_cts_timer == 0; }
inline bool handshake_started() {
    return modem_status == PumpStatus::handshaking || modem_status == PumpStatus::connected;
}

u8 read_dsp_modem_status_reg();
CallProgressCode read_dsp_call_progress_reg();
u8 read_dsp_tone_det_reg();

// The line port has received a bad block; safe in interrupt context.
void ModemLogBitError();

}  // namespace k41::controller
