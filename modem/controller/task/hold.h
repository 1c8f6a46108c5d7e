// V.92 modem-on-hold: the exchange of MH messages with the far modem, going on hold, and coming back.
#pragma once

#include "modem/common/types.h"
#include "modem/cram/packets.h"

namespace k41::controller {

enum class HoldState : u8 {
    idle,
    message_received,
    send,
    granted_to_far_end,
    go_on_hold,
    give_up,
    clearing_down,
    on_hold,
    held_by_far_end,  // Our request was granted; ATO comes back.
    fast_reconnect_sent,
    come_back,
    no_answer,
    flash_back,
};

struct HoldStatus {
    bool message_received = false;
    bool sequence_ended = false;  // The pump has finished sending, or the far end has fallen silent.
    bool answer_tone_heard = false;
    bool host_asked = false;
    bool awaiting_answer = false;
    bool ato_received = false;
    bool on_hold = false;  // The missing carrier and the retrain timer do not count.
    bool far_end_returned = false;
};

inline HoldState MOHState{};
inline HoldStatus MOHStatus{};
inline u8 MOHRx{};  // The last message received.
inline u8 MOHTx{};  // The message to send; 0: none.

void MOHInit();

// Asks the far end for hold (+PMHR).
void MOHRequest();
void MOHBackground();

// From the reply dispatch, in interrupt context.
void hold_event_reported(V92InfoKind kind, u8 value);

}  // namespace k41::controller
