/*
 * Debounces a per-block tone flag into timed on and off phases, then counts consecutive pairs that
 * fit a cadence; Cadence has to follow every PulseDetect, because the next call clears the event.
 */
#include "modem/datapump/lowspeed/line/cadence.h"

#include <algorithm>

namespace k41::pump {

// It takes two blocks in a row to change phase, so a single drop-out does not end a tone.
void PulseDetect(PulseCadenceState& state, bool tone) {
    using enum PulseCadenceState::Event;
    constexpr int to_change = 2;
    ++state.length;
    state.contrary = tone == state.tone ? 0 : state.contrary + 1;
    state.event = none;
    if (state.contrary < to_change) return;

    (state.tone ? state.last_on : state.last_off) = state.length - to_change;
    state.event = tone ? tone_started : tone_ended;
    state.tone = tone;
    // The contrary blocks already belong to the new phase: 50 blocks of tone and 2 of silence
    // record 50, and the silence starts at 2.
    state.length = to_change;
    state.contrary = 0;
}

bool Cadence(const PulseCadenceState& state, CadenceSpec& spec) {
    const int on = state.last_on, off = state.last_off;
    if (on > spec.on.max || off > spec.off.max) {
        spec.matches = 0;
    } else if (state.event == PulseCadenceState::Event::tone_ended && on >= spec.on.min && off >= spec.off.min) {
        const bool fits = on + off >= spec.period.min && on + off <= spec.period.max;
        spec.matches = fits ? std::min(spec.matches + 1, spec.needed) : 0;
    }
    return spec.matches == spec.needed;
}

}  // namespace k41::pump
