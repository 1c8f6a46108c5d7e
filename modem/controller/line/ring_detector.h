// The ring detector: turns the pump's ring edges into bursts and silences, matches them against the country's ring
// cadences, drives RI, and reports rings (or, for distinctive ringing, their durations) to the AT side.
#pragma once

#include <span>

#include "modem/common/bytes.h"
#include "modem/controller/line/kernel.h"
#include "modem/cram/packets.h"

namespace k41::controller {

struct RingReport {
    enum class Kind : u8 { unrecognised, burst_ended, silence_ended, ring };

    Kind kind;
    u8 duration_100ms = 0;      // of the burst or the silence
    u8 report_delay_100ms = 0;  // as selected
};

struct DistinctiveRing {
    bool enabled = false;       // report the durations
    u8 report_delay_100ms = 0;  // 0: and count no rings
};

constexpr DpLineEvent line_event_in(std::span<const u8> payload) {
    return {static_cast<LineEventKind>(payload[0]), 0, load_le16(&payload[2]), load_le16(&payload[4])};
}

// Queues an event of the pump's for the next pass; safe in interrupt context.
void sys_CallProgressCallback(const DpLineEvent& event);

void DETR_init();
void DETR_Bg_CallProgressNotification();
void DETR_shell(const SysEvent& event);
DistinctiveRing distinctive_ring();

}  // namespace k41::controller
