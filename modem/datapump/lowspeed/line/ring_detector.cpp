#include "modem/datapump/lowspeed/line/ring_detector.h"

namespace k41::pump {
namespace {

// Ringing is a run of crests above this level, between 51 and 899 samples apart (11 to 188 Hz).
constexpr i16 crest_level = 18000;
constexpr int shortest_cycle = 50, longest_cycle = 900;

// Cycles 3 to 5 measure the period; from then on a gap of one and a half periods ends the ring.
void start_crest(RingDetectorState& ring) {
    if (ring.cycle > shortest_cycle && ring.cycle < ring.max_gap) {
        ++ring.valid_cycles;
    } else if (ring.valid_cycles > 0) {
        --ring.valid_cycles;
    }
    const int measured = ring.valid_cycles - 2;
    if (measured >= 1 && measured <= 3) {
        ring.period_sum += ring.cycle;
        ring.max_gap = ring.period_sum / measured * 3 / 2;
    } else {
        ring.period_sum = 0;
    }
    ring.in_crest = true;
    ring.cycle = ring.below = ring.above = 0;
}

}  // namespace

void RingDetectInit(RingDetectorState& ring) { ring = {.max_gap = longest_cycle}; }

bool RingDetect(RingDetectorState& ring, std::span<const i16> block) {
    for (const i16 x : block) {
        ++ring.total;
        ++ring.cycle;
        ++(x > crest_level ? ring.above : ring.below);
        if (ring.in_crest && ring.below > shortest_cycle) {
            ring.in_crest = false;
            ring.above = ring.below = 0;
        }
        if (!ring.in_crest && ring.above >= 2) start_crest(ring);
        if (ring.valid_cycles != 0) ring.last_valid_cycles = ring.valid_cycles;
        if (ring.below > ring.max_gap) ring.valid_cycles = 0;
    }
    if (ring.valid_cycles > 0) return true;
    ring.max_gap = longest_cycle;
    ring.period_sum = 0;
    return false;
}

// A reversal holds the receiver against one rail for 40 ms or more, then lets go.
bool VoltagePolarityCheck(PolarityCheckState& state, std::span<const i16> block) {
    using enum PolarityCheckState::Side;
    constexpr i16 rail = 29952;
    constexpr int to_change_side = 4, to_release = 10, shortest_reversal = 384;

    for (const i16 x : block) {
        ++(x > rail ? state.high : x < -rail ? state.low : state.middle);
        if (state.side != none && state.middle > to_release) {
            const int held = state.side == positive ? state.high : state.low;
            state = {};
            if (held > shortest_reversal) return true;
        } else if (state.side != negative && state.low >= to_change_side) {
            state = {.low = state.low, .side = negative};
        } else if (state.side != positive && state.high >= to_change_side) {
            state = {.high = state.high, .side = positive};
        }
    }
    return false;
}

}  // namespace k41::pump
