// Times the on and off phases of a tone, and matches them against the usual busy and ring-back cadences.
#pragma once

#include "modem/common/types.h"

namespace k41::pump {

struct PulseCadenceState {
    enum class Event : u8 { none, tone_started, tone_ended };

    bool tone = false;
    int length = 0;    // blocks in this phase
    int contrary = 0;  // blocks in a row that disagree with it
    int last_on = 0, last_off = 0;
    Event event = Event::none;
};

struct CadenceSpec {
    struct Range {
        int min, max;  // blocks
    };
    int needed;
    Range on, off, period;
    int matches = 0;
};

constexpr CadenceSpec SLOW_BUSY_struct = {3, {40, 60}, {40, 60}, {80, 120}};
constexpr CadenceSpec FAST_BUSY_struct = {10, {21, 45}, {21, 45}, {42, 90}};
constexpr CadenceSpec FRANTIC_BUSY_struct = {25, {7, 13}, {7, 13}, {14, 26}};
constexpr CadenceSpec RING_BACK_struct = {2, {90, 210}, {380, 420}, {300, 630}};

inline void PulseDetectInit(PulseCadenceState& state) { state = {}; }
void PulseDetect(PulseCadenceState& state, bool tone);  // once a block
// For a voice busy detector that clears the cadences it watches; no code of this pump calls it.
inline void CadenceInit(CadenceSpec& spec) { spec.matches = 0; }
bool Cadence(const PulseCadenceState& state, CadenceSpec& spec);

}  // namespace k41::pump
