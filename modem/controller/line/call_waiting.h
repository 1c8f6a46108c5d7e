// Call waiting during a data call: times the exchange's alert tone, acknowledges it, receives the waiting caller's
// identity and tells the terminal, then resumes or drops the data call as +PCW says.
#pragma once

#include "modem/common/types.h"
#include "modem/controller/line/kernel.h"

namespace k41::controller {

enum class CallWaitingState : u8 {
    listen,
    tone_on,
    alert_accepted,
    check_gap,
    acknowledge,
    await_data,
    receive,
    report,
    ring_terminal,
};

struct CallWaitingStatus {
    bool alert_accepted = false;  // The data call is suspended: its carrier and retrain timer do not count.
    bool data_received = false;   // A message waits to be shown.
    bool ring_indicated = false;
    bool detection_enabled = false;
    bool tone_seen = false;
};

inline CallWaitingState CWCIDState{};
inline CallWaitingStatus CWCIDStatus{};
inline i16 CWCID_timer{};     // Counts up every 10 ms; set below zero to wait.
inline u16 CWCID_detected{};  // Counts down every 10 ms from the last alert.

void sysCWCIDInit();
void DETCW_shell(const SysEvent& event);

// Goes back to listening with the given status; sets the pump's detector up when that enables detection.
void mtCWCIDInit(CallWaitingStatus status);

// Shows the message received during the call, once.
void CWCIDDisplay();

}  // namespace k41::controller
