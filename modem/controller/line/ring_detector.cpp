// A cadence is matched from the silence before it: first against a descriptor's start pattern, then over and over
// against its repeating pattern. A segment is known only when it has ended, so RING comes at the end of a burst.
#include "modem/controller/line/ring_detector.h"

#include <algorithm>

#include "modem/common/fixed_point.h"
#include "modem/common/ring.h"
#include "modem/controller/line/caller_id.h"
#include "modem/controller/line/line_services.h"
#include "modem/controller/transport/indicators.h"
#include "modem/services/locks.h"

namespace k41::controller {
namespace {

struct Segment {
    u16 hz;  // 0 for a silence
    u16 duration_ms;

    bool is_burst() const { return hz != 0; }
    bool lasts_like(const RingSegment& model) const {
        return duration_ms >= model.min_ms && duration_ms <= model.max_ms;
    }
    bool sounds_like(const RingSegment& model) const { return hz >= model.min_hz && hz <= model.max_hz; }
};

using Pattern = std::span<const RingSegment>;

struct Cadence {
    bool anchored = false;  // a silence has marked the start
    bool repeating = false;
    u8 rings = 0;
    Ring<Segment, cadence_capacity> segments;  // since that silence

    const Segment& newest() const { return segments[segments.size() - 1]; }
};

Ring<DpLineEvent, 3> line_events;
u16 last_edge_ms = 0;
Cadence cadence;
DistinctiveRing distinctive;
SysTimer ring_active_timer;
SysTimer report_timer;
SysTimer burst_timer;

void indicate_ringing(bool on) {
    ModemLed(on, led::ring);
    set_dte_ri(on);
}

void DETR_reset_det() {
    cadence = {};
    last_edge_ms = 0;
    indicate_ringing(false);
}

void DETR_msg_to_acu(RingReport::Kind kind, u16 duration_ms = 0) {
    sys_post(AcuReport::ring, RingReport{kind, saturate<u8>(duration_ms / 100), distinctive.report_delay_100ms});
}

void report_ring() { DETR_msg_to_acu(RingReport::Kind::ring); }

Pattern pattern_of(const RingDescriptor& descriptor) {
    const std::size_t count = cadence.repeating ? +descriptor.repeat_count : descriptor.start_count & ~descriptor.burst;
    return Pattern(cadence.repeating ? descriptor.repeat : descriptor.start).first(std::min(count, cadence_capacity));
}

// A wrong duration ends the comparison; a wrong frequency only fails to count.
std::size_t matches_in(Pattern pattern) {
    std::size_t matches = 0;
    for (int i = 0; i < cadence.segments.size() && i < std::ssize(pattern); ++i) {
        if (!cadence.segments[i].lasts_like(pattern[i])) break;
        matches += cadence.segments[i].sounds_like(pattern[i]);
    }
    return matches;
}

// The first pattern that is matched whole, else the one matched furthest; empty when nothing matches.
Pattern find_pattern() {
    Pattern best;
    std::size_t best_matches = 0;
    for (const RingDescriptor& descriptor : wwh.rings) {
        if (!cadence.repeating && descriptor.start_count & descriptor.burst) {
            if (!cadence.segments.front().lasts_like(descriptor.start[0])) continue;
            sys_set_timer(burst_timer, descriptor.start[1].min_ms, BurstRingDetected);
            return {};
        }
        const Pattern pattern = pattern_of(descriptor);
        const std::size_t matches = matches_in(pattern);
        if (matches != 0 && matches == pattern.size()) return pattern;
        if (matches > best_matches) {
            best = pattern;
            best_matches = matches;
        }
    }
    return best;
}

void count_ring() {
    if (distinctive.enabled && distinctive.report_delay_100ms == 0) return;
    ++cadence.rings;
    if (distinctive.report_delay_100ms == 0) return report_ring();
    sys_set_timer(report_timer, distinctive.report_delay_100ms * 100, report_ring);
}

void follow_pattern(Pattern pattern) {
    const Segment segment = cadence.newest();
    const std::size_t length = cadence.segments.size();
    indicate_ringing(segment.is_burst());
    if (segment.is_burst()) sys_set_timer(ring_active_timer, wwh.times.ring_hold_ms, DETR_reset_det);
    if (distinctive.enabled)
        DETR_msg_to_acu(segment.is_burst() ? RingReport::Kind::burst_ended : RingReport::Kind::silence_ended,
                        segment.duration_ms);

    const RingSegment& model = pattern[std::min(length, pattern.size()) - 1];
    if (model.flags & RingSegment::counts_as_ring && segment.lasts_like(model) && segment.sounds_like(model))
        count_ring();

    if (length < pattern.size()) return;
    DETR_reset_det();
    cadence.anchored = cadence.repeating = true;
}

void DETR_check_seq_validation(Segment segment) {
    if (!segment.is_burst()) sys_cancel_timer(burst_timer);
    const bool alternates = cadence.segments.empty() || cadence.newest().is_burst() != segment.is_burst();
    if (!cadence.anchored || !alternates || !cadence.segments.push(segment)) {
        DETR_reset_det();
        cadence.anchored = !segment.is_burst();
        return;
    }

    Pattern pattern = find_pattern();
    if (pattern.empty() && !cadence.repeating) {
        cadence.repeating = true;
        pattern = find_pattern();
    }
    if (!pattern.empty()) return follow_pattern(pattern);
    DETR_reset_det();
    cadence.anchored = !segment.is_burst();
    DETR_msg_to_acu(RingReport::Kind::unrecognised);
}

// A reset forgets the last edge; but the edge's own time is kept only after the check, which may reset the detector:
// a cadence that has just been completed is measured on from this edge. (The pump's clock passes through 0 like any
// other time, so an edge then is an edge.) An edge at the very time of the last one is a whole turn of the clock
// later, longer than any cadence's segment: it is measured as the longest time that a segment can hold.
void ring_edge(const DpLineEvent& edge) {
    const int step_ms = edge.time_ms - last_edge_ms;
    const u16 duration_ms = saturate<u16>(step_ms > 0 ? step_ms : step_ms + ring_time_wrap_ms);
    DETR_check_seq_validation({saturate<u16>(edge.cycles * 1000 / duration_ms), duration_ms});
    last_edge_ms = edge.time_ms;
}

std::optional<DpLineEvent> take_line_event() {
    const Guard guard(locks::line_interrupts);
    if (line_events.empty()) return std::nullopt;
    return line_events.pop();
}

}  // namespace

void sys_CallProgressCallback(const DpLineEvent& event) {
    const Guard guard(locks::line_interrupts);
    line_events.push(event);
}

void DETR_init() {
    while (take_line_event()) {
    }
    cadence = {};
    distinctive = {};
}

void DETR_Bg_CallProgressNotification() {
    const std::optional<DpLineEvent> event = take_line_event();
    if (!event) return;
    switch (event->kind) {
    case LineEventKind::ring: return ring_edge(*event);
    case LineEventKind::polarity_reversal: return caller_id_polarity_reversed();
    case LineEventKind::line_in_use:
        if (caller_id_state == CallerIdState::idle) start_caller_id_reception(CallerIdTrigger::line_signal);
    }
}

void DETR_shell(const SysEvent& event) {
    switch (event.request<DetrRequest>()) {
    case DetrRequest::select_distinctive: distinctive = event.get<DistinctiveRing>(); return;
    case DetrRequest::reset:
        distinctive = {};
        sys_cancel_timer(report_timer);
        [[fallthrough]];
    case DetrRequest::reset_keeping_selection:
        sys_cancel_timer(ring_active_timer);
        sys_cancel_timer(burst_timer);
        DETR_reset_det();
    }
}

DistinctiveRing distinctive_ring() { return distinctive; }

void sys_set_dist_ring(bool enable, u8 report_delay_100ms) {
    sys_post(DetrRequest::select_distinctive, enable ? DistinctiveRing{true, report_delay_100ms} : DistinctiveRing{});
}

bool sys_IsCidAvailable() { return cadence.rings == 1; }

// The last thing to end was a silence: the next burst is on the line now.
bool sys_IsRingLineActive() {
    return ring_active_timer.running() && cadence.anchored &&
           (cadence.segments.empty() || !cadence.newest().is_burst());
}

}  // namespace k41::controller
