/*
 * Turns the pump's per-channel energy bits into timed on and off segments and decides from them
 * which of the requested tones is on the line. Requests arrive as events in DETT_shell: enabling
 * arms slots on filter channels, and a poll event that posts itself again samples the channels
 * while one is in use. Outcomes move from the slots to the requests table, where
 * sys_check_tone_detection picks them up. Slots are working state that a result wipes, while a
 * request lasts until it is read, disabled or reset.
 */
#include "modem/controller/line/tone_detector.h"

#include <algorithm>
#include <cstdlib>
#include <span>

#include "modem/common/fixed_point.h"
#include "modem/controller/at/registers.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/line/line_services.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/transport/dsp_memory.h"
#include "modem/controller/voice/state.h"
#include "modem/services/persistence.h"

namespace k41::controller {
namespace {

constexpr std::size_t channel_count = tone_params_address.size();
constexpr std::size_t slots_per_channel = 4;

using Pattern = std::span<const CadenceSegment>;

struct Segment {
    bool on = false;
    u16 duration_ms = 0;

    // Both limits are inclusive.
    bool fits(const CadenceSegment& model) const {
        return on == (model.on != 0) && duration_ms >= model.min_ms && duration_ms <= model.max_ms;
    }
};

// The segments that have ended, oldest first.
using History = std::array<Segment, cadence_capacity>;

enum class Outcome : u8 { pending, timed_out, detected };

// One tone descriptor armed on a channel. It can match only while pending, and only once it has
// been armed for the tone's min_ms.
struct Slot {
    const ToneDescriptor* tone = nullptr;  // null: free
    Outcome outcome = Outcome::pending;
    u64 armed_at_ms = 0;

    bool holds(ToneId id) const { return tone && tone->id == id; }
    u64 age_ms() const { return sys_clock_ms() - armed_at_ms; }
    bool listens_for(ToneKind kind) const {
        return tone && tone->kind == kind && outcome == Outcome::pending && age_ms() >= tone->min_ms;
    }
};

// One pump filter and the tones that listen through it. The slots share a single history, so a
// match that clears it affects the others too.
struct Channel {
    const CountryFilter* filter = nullptr;  // null: not in use
    std::array<CountryWord, 2> levels{};
    bool on = false;
    u64 changed_at_ms = 0;
    History history{};
    std::array<Slot, slots_per_channel> slots{};

    // The slot whose cadence was heard once during speakerphone use, with the history of that
    // moment, kept for comparison with the next hearing.
    const Slot* unverified_slot = nullptr;
    History unverified_run{};

    u64 steady_ms() const { return sys_clock_ms() - changed_at_ms; }
};

// The result for one tone id. It is apart from the slots because several descriptors can carry the
// same id. An entry with ToneId::none is free.
struct Request {
    ToneId id = ToneId::none;
    Outcome outcome = Outcome::pending;
};

std::array<Channel, channel_count> channels;
std::array<Request, std::tuple_size_v<ToneList>> requests;
// Keeps a second poll event out of the queue. It takes the result of sys_post, so after a post
// that returned false the next queue_poll tries again.
bool poll_queued = false;

// Cadences that are ring-back in some network, and some that only look like it.
struct KnownCadence {
    // When false, a match uses up the history without reporting anything, so that the same
    // segments are not taken for ring-back later.
    bool is_ringback;
    std::size_t length;
    std::array<CadenceSegment, 4> segments;
};

// clang-format off
constexpr KnownCadence RingbackFixFilters[] = {
    {true,  2, {{{1,  800, 1800}, {0, 2000, 5500}}}},
    {true,  4, {{{1,  400,  600}, {0,  100,  300}, {1, 400, 600}, {0, 800, 3000}}}},
    {false, 2, {{{1, 5700, 6300}, {0,  800, 1200}}}},
    {false, 2, {{{1, 2700, 3300}, {0,  400,  600}}}},
    {false, 2, {{{1, 1700, 2300}, {0,  400,  600}}}},
};
// clang-format on

Pattern first_of(const std::array<CadenceSegment, cadence_capacity>& segments, std::size_t count) {
    // The count is capped at the array size, so a larger count in a descriptor cannot reach past
    // the segments.
    return Pattern(segments).first(std::min(count, cadence_capacity));
}

// Asking for ToneId::none yields a free entry, which is how DETT_enable_det allocates one.
Request* request_for(ToneId id) {
    const auto found = std::ranges::find(requests, id, &Request::id);
    return found == requests.end() ? nullptr : &*found;
}

void clear_slots(ToneId id) {
    for (Channel& channel : channels)
        for (Slot& slot : channel.slots)
            if (slot.holds(id)) slot = {};
}

// ---- Setting up.

void DETT_start_filter(std::size_t index) {
    constexpr u16 listen_for_ansam = 0xDFDF;
    const Channel& channel = channels[index];
    const CountryFilter& filter = *channel.filter;
    const auto biquad = [](const auto& words) {
        return CallProgressToneParams::Biquad{wrap16(+words[0]), wrap16(+words[1]), wrap16(+words[2]),
                                              wrap16(+words[3]), wrap16(+words[4])};
    };
    if (index == 0) WriteDspMem(DspMem::answer_tone_control, {listen_for_ansam});
    // The report word differs for each channel: 0x100, 0x200 and 0x400 for indexes 0, 1 and 2.
    // DETT_polling reads the answers back by the same index.
    write_tone_filter(index, {.sections = {biquad(filter.first_biquad), biquad(filter.second_biquad)},
                              .gain = wrap16(+filter.input_gain),
                              .smoothing = wrap16(+filter.smoothing),
                              .report = wrap16(0x100 << index),
                              .on_threshold = wrap16(+filter.on_threshold),
                              .off_threshold = wrap16(+filter.off_threshold)});
    write_tone_levels(index, channel.levels[0], channel.levels[1]);
}

// Tones with the same filter and levels share a channel for as long as it has slots.
bool DETT_install_tone(const ToneDescriptor& tone) {
    // Filter numbers count from 1, and 0 is taken as 1: numbers 0 and 1 give row 0, number 3 gives
    // row 2.
    const std::size_t filter_index = std::max<u8>(tone.filter_number, 1) - 1;
    if (filter_index >= wwh.filters.rows.size()) return false;
    const CountryFilter& filter = wwh.filters.rows[filter_index];

    for (std::size_t index = 0; index < channel_count; ++index) {
        Channel& channel = channels[index];
        // A free channel is claimed and then falls through to the checks below, which it now
        // passes, so the tone lands in its first slot.
        if (!channel.filter) {
            channel = {.filter = &filter, .levels = tone.levels, .changed_at_ms = sys_clock_ms()};
            DETT_start_filter(index);
        }
        if (channel.filter->identity != filter.identity || channel.levels != tone.levels) continue;
        // A descriptor that is already armed keeps its slot and its age, so enabling it again does
        // not restart its time limits.
        if (std::ranges::count(channel.slots, &tone, &Slot::tone)) return true;
        const auto free = std::ranges::find(channel.slots, nullptr, &Slot::tone);
        // A full channel is passed over. A fifth tone with the same filter and levels opens
        // another channel if one is free.
        if (free == channel.slots.end()) continue;
        *free = {.tone = &tone, .armed_at_ms = sys_clock_ms()};
        return true;
    }
    return false;
}

void queue_poll() {
    if (!poll_queued) poll_queued = sys_post(DettRequest::poll);
}

void DETT_enable_det(const ToneList& ids) {
    for (ToneId id : ids) {
        if (id == ToneId::none) continue;
        // A tone that is enabled again reuses its entry, along with an outcome that nobody has
        // read yet. If the table is full, the rest of the list is dropped.
        Request* request = request_for(id) ? request_for(id) : request_for(ToneId::none);
        if (!request) return;
        request->id = id;
        // An id may have several descriptors in the country's table. Each gets a slot of its own,
        // and a hit on one of them counts for the id.
        for (const ToneDescriptor& tone : wwh.tones)
            if (tone.id == id && DETT_install_tone(tone)) queue_poll();
    }
}

void DETT_disable_det(const ToneList& ids) {
    for (ToneId id : ids) {
        clear_slots(id);
        if (Request* request = request_for(id)) *request = {};
    }
    // Only here and in DETT_reset does a channel become free. When none is left in use,
    // DETT_polling stops posting itself.
    for (Channel& channel : channels)
        if (std::ranges::none_of(channel.slots, &Slot::tone)) channel = {};
}

// ---- Matching.

// Steps through a pattern; a segment that does not fit sends it back to the start.
struct Matcher {
    Pattern pattern;
    std::size_t position = 0;

    bool completed_by(const Segment& segment) {
        // An empty or already completed pattern never completes, so an absent lead-in has no
        // effect and a present one fires once.
        if (position == pattern.size()) return false;
        position = segment.fits(pattern[position]) ? position + 1 : 0;
        return position == pattern.size();
    }
};

// The body is matched from the oldest segment on. When the lead-in completes, the body starts
// over, so segments of the lead-in do not count towards it: with two segments in each, the third
// and fourth must then be the pattern. A lead-in that is not heard does not prevent a match.
bool heard(const History& history, Pattern pattern, Pattern lead_in = {}) {
    Matcher lead{lead_in}, body{pattern};
    for (const Segment& segment : history) {
        if (lead.completed_by(segment))
            body.position = 0;
        else if (body.completed_by(segment))
            return true;
    }
    return false;
}

// While a speakerphone is on, speech could mimic a cadence: it must then be heard twice with the same timing.
bool DETT_verifyDetectionInSpeakerphoneMode(Channel& channel, const Slot& slot, std::size_t length) {
    constexpr int tolerance_ms = 10;
    // The length is never 0, because an empty pattern is not heard, and first_of keeps it within
    // the history.
    const auto run = std::span(channel.history).last(length);
    const auto earlier_run = std::span(channel.unverified_run).last(length);
    // A run of 500 ms on and 500 ms off is confirmed by 508 and 495, which differ by 8 and 5 ms,
    // but not by 515 and 500.
    const bool repeated = channel.unverified_slot == &slot && std::ranges::equal(run, earlier_run, [](auto a, auto b) {
                              return a.on == b.on && std::abs(a.duration_ms - b.duration_ms) <= tolerance_ms;
                          });
    // Only a run that begins with sound is remembered. A confirmed one is forgotten, so the next
    // detection again takes two hearings.
    channel.unverified_slot = run.front().on && !repeated ? &slot : nullptr;
    channel.unverified_run = channel.history;
    return repeated;
}

void DETT_segmented_pattern_matching(Channel& channel) {
    for (Slot& slot : channel.slots) {
        // Ring-back has its own search in look_for_ringback, which leaves its slot pending.
        if (!slot.listens_for(ToneKind::cadenced) || slot.holds(ToneId::ringback)) continue;
        const Pattern pattern = first_of(slot.tone->pattern, slot.tone->pattern_count);
        if (!heard(channel.history, pattern, first_of(slot.tone->lead_in, slot.tone->lead_in_count))) continue;
        if (!vce_speakerphone_conn() || DETT_verifyDetectionInSpeakerphoneMode(channel, slot, pattern.size()))
            slot.outcome = Outcome::detected;
        // Cleared even when the speakerphone check still wants a repeat, so the second hearing is
        // made of new segments. Later slots in this loop then see an empty history.
        channel.history = {};
    }
}

// Runs on samples without a change of level. The slot's age and the steady time must both reach
// min_ms, so a tone that was already sounding when the slot was armed is not reported at once.
void DETT_continuous_detect(Channel& channel) {
    for (Slot& slot : channel.slots)
        if (slot.listens_for(ToneKind::continuous) && channel.on && channel.steady_ms() >= slot.tone->min_ms)
            slot.outcome = Outcome::detected;
}

// Ring-back is looked for once for each segment, and stays armed however often it is found.
void look_for_ringback(Channel& channel) {
    constexpr u16 shortest_ms = 100;
    Request* request = request_for(ToneId::ringback);
    const auto hears_cadences = [](const Slot& slot) {
        return slot.holds(ToneId::busy) || slot.holds(ToneId::congestion) || slot.holds(ToneId::ringback);
    };
    // Busy and congestion slots are enough for the built-in cadences, since their channel is timed
    // anyway. The country's own ring-back pattern needs a ring-back slot.
    if (!request || std::ranges::none_of(channel.slots, hears_cadences)) return;
    // Short segments do not trigger a search. A history just cleared by the cadence match ends in
    // 0 ms and stops here too.
    if (channel.history.back().duration_ms <= shortest_ms) return;

    const bool described = std::ranges::any_of(channel.slots, [&](const Slot& slot) {
        return slot.holds(ToneId::ringback) &&
               heard(channel.history, first_of(slot.tone->pattern, slot.tone->pattern_count));
    });
    // The first fitting row decides. 1000 ms on and 4000 ms off fit the first row and are
    // ring-back, while 2000 ms on and 500 ms off fit the last one and are not, unless the
    // country's own pattern matched.
    const auto* known = std::ranges::find_if(RingbackFixFilters, [&](const KnownCadence& cadence) {
        return heard(channel.history, Pattern(cadence.segments).first(cadence.length));
    });
    if (!described && known == std::end(RingbackFixFilters)) return;
    // The order of the test matters: `known` may be the end of the table when `described` is true,
    // and is then not read.
    if (described || known->is_ringback) request->outcome = Outcome::detected;
    // The newest segment stays as the possible start of what follows. The others go, so that one
    // ring is not found twice.
    std::fill(channel.history.begin(), channel.history.end() - 1, Segment{});
}

// Takes one reading of a channel. Time limits come first, so a slot that has run out cannot be
// detected in the same poll. A max_ms of 0 means no limit.
void sample(Channel& channel, bool on) {
    for (Slot& slot : channel.slots)
        if (slot.tone && slot.tone->max_ms != 0 && slot.age_ms() >= slot.tone->max_ms)
            slot.outcome = Outcome::timed_out;
    if (on == channel.on) return DETT_continuous_detect(channel);

    std::shift_left(channel.history.begin(), channel.history.end(), 1);
    // Stores the segment that has just ended, so it must come before the new level and time are
    // written. Lengths above 65535 ms are held at that value.
    channel.history.back() = {channel.on, saturate<u16>(channel.steady_ms())};
    channel.on = on;
    channel.changed_at_ms = sys_clock_ms();
    DETT_segmented_pattern_matching(channel);
    look_for_ringback(channel);
}

void DETT_update_results(const Slot& slot) {
    if (!slot.tone || slot.outcome == Outcome::pending) return;
    // Copied, because clear_slots resets the very slot that the reference names.
    const ToneId id = slot.tone->id;
    // A detection that is waiting to be read is not overwritten by a later timeout.
    if (Request* request = request_for(id); request && request->outcome != Outcome::detected)
        request->outcome = slot.outcome;
    // One result ends the listening for all descriptors of this id, and the tone must be enabled
    // again to be heard again.
    clear_slots(id);

    // A line that is busy will not ring.
    if (request_for(ToneId::ringback) && (id == ToneId::busy || id == ToneId::congestion))
        for (ToneId other : {ToneId::busy, ToneId::congestion, ToneId::ringback}) clear_slots(other);
}

void DETT_polling() {
    // Read once, so all channels are judged by the same reading.
    const u8 tone_bits = read_dsp_tone_det_reg();
    for (std::size_t index = 0; index < channel_count; ++index)
        if (channels[index].filter) sample(channels[index], tone_bits >> index & 1);
    for (const Channel& channel : channels)
        for (const Slot& slot : channel.slots) DETT_update_results(slot);
    // A channel whose slots have all been cleared still counts as in use, so its level goes on
    // being timed for sys_ptt_tones_min_last_segment.
    if (std::ranges::any_of(channels, &Channel::filter)) queue_poll();
}

// Leaves poll_queued alone, because a poll may still be in the queue. That poll finds no channel
// and does not post another.
void DETT_reset() {
    channels = {};
    requests = {};
}

}  // namespace

void DETT_init() {
    DETT_reset();
    poll_queued = false;
}

void DETT_shell(const SysEvent& event) {
    switch (event.request<DettRequest>()) {
    case DettRequest::reset:
    case DettRequest::stop: return DETT_reset();
    case DettRequest::enable:
        if (wwh.filters.count != 0) DETT_enable_det(event.get<ToneList>());
        return;
    case DettRequest::disable: return DETT_disable_det(event.get<ToneList>());
    // The flag falls before the polling, or the polling could not queue its successor.
    case DettRequest::poll: poll_queued = false; return DETT_polling();
    }
}

void sys_det_ptt_tones() {
    // Voice mode asks for the tones whatever the registers say. Ring-back additionally needs
    // RingBackDetEnable.
    const auto when = [](bool wanted, ToneId id) { return wanted || in_voice_mode() ? id : ToneId::none; };
    sys_post(DettRequest::enable,
             ToneList{when(sr22::wait_for_dial_tone, ToneId::dial_tone), when(sr22::detect_busy, ToneId::busy),
                      when(sr22::detect_busy, ToneId::congestion),
                      RingBackDetEnable ? when(sr71::report_ringback, ToneId::ringback) : ToneId::none});
}

void sys_re_enable_det_tone(ToneId tone) {
    // Ring-back stays armed after a detection, so it is not enabled again here.
    if (tone != ToneId::ringback) sys_post(DettRequest::enable, ToneList{tone});
}

void sys_stop_det_tones() { sys_post_priority(DettRequest::stop); }

// Reading consumes the result. One tone is returned for each call, in table order, and its entry
// is freed, except that ring-back keeps its entry and goes back to pending.
ToneId sys_check_tone_detection() {
    const auto found = std::ranges::find(requests, Outcome::detected, &Request::outcome);
    if (found == requests.end()) return ToneId::none;
    const ToneId id = found->id;
    *found = {id == ToneId::ringback ? id : ToneId::none};
    return id;
}

// True only while a dial tone slot is armed. A detection or a timeout clears the slot and makes
// this false.
bool sys_ptt_tones_isDialtoneEnabled() {
    return std::ranges::any_of(channels, [](const Channel& channel) {
        return std::ranges::any_of(channel.slots, [](const Slot& slot) { return slot.holds(ToneId::dial_tone); });
    });
}

// Tells how long the most recently started sound has lasted. Channels that have been on for 1500
// and 400 ms give 400. The result is 0 when no channel is on, or when all that are have been on
// for 32000 ms or longer.
u16 sys_ptt_tones_min_last_segment() {
    constexpr u64 too_old_ms = 32000;
    u64 youngest_ms = too_old_ms;
    for (const Channel& channel : channels)
        if (channel.filter && channel.on) youngest_ms = std::min(youngest_ms, channel.steady_ms());
    return youngest_ms < too_old_ms ? youngest_ms : 0;
}

}  // namespace k41::controller
