#include "modem/datapump/v34/rx/supervision.h"

#include <algorithm>
#include <limits>

namespace k41::pump {
namespace {

constexpr int bad_symbols_to_fall = 100;
constexpr int good_symbols_to_rise = 1000;
constexpr int stable_blocks_to_rise = 400;

// The largest mean squared error at which each rate is chosen, from the symbol rate's lowest. TRN's power is 1.2e8.
// clang-format off
constexpr u32 RateSelectScale[v34_symbol_rates][v34_top_rate] = {
    {23962697, 12971726,  7093023, 3529465, 1783491,  932068,  447160, 223908, 111844},
    {16051419,  9015927,  4932007, 2719676, 1502956,  819200,  447160, 244249, 133214,  72561},
    {16427979,  9335758,  5194129, 2909760, 1629734,  895630,  495494, 273772, 151055,  83226},
    {18756954, 10308526,  6185129, 3529465, 2066900, 1185197,  681535, 391457, 223755, 129114,  73988},
    {23962697, 10356306,  7093023, 4216917, 2495784, 1502956,  895630, 533137, 316283, 188626, 111844,  66675},
    {23962697, 12079596,  8016954, 4932007, 3120491, 1925027, 1183343, 729228, 447160, 276262, 170384, 104238, 70618},
};
// clang-format on

RateVerdict conclude(RateSupervisor& supervisor, RateVerdict verdict) {
    supervisor.good_symbols = supervisor.bad_symbols = 0;
    return verdict;
}

}  // namespace

int rate_for_error(int symbol_rate, u32 mean_squared_error) {
    const int lowest = MinBitRate[symbol_rate];
    int rate = lowest;
    while (rate <= MaxBitRate[symbol_rate] && mean_squared_error <= RateSelectScale[symbol_rate][rate - lowest]) ++rate;
    return rate - 1;
}

void V34RenegOpen(RateSupervisor& supervisor) {
    supervisor.good_symbols = supervisor.bad_symbols = supervisor.stable_blocks = 0;
    supervisor.armed = false;
    supervisor.enabled = true;
}

void note_symbol_error(RateSupervisor& supervisor, u32 mse) {
    // Neither count has a ceiling: after a long spell of bad symbols at the lowest rate, the line must stay good as
    // long again before anything else is decided. They stop short of overflowing, some days into such a spell.
    const auto count = [](int& counter, bool up) {
        if (up)
            counter += counter < std::numeric_limits<int>::max();
        else
            counter -= counter > 0;
    };
    count(supervisor.bad_symbols, mse > v34_bad_mse);
    count(supervisor.good_symbols, mse < v34_good_mse);
}

int V34GetPossibleRate(const RateSupervisor& supervisor, int limit) {
    const int rate = CMNSetBitRate(limit, MaxBitRate[supervisor.symbol_rate], supervisor.rate_mask, v34_all_rates);
    return carries_rate(supervisor.symbol_rate, rate) ? rate : 0;
}

bool step_down(RateSupervisor& supervisor) {
    const int lower = V34GetPossibleRate(supervisor, supervisor.recommended - 1);
    if (lower != 0) supervisor.recommended = lower;
    return lower != 0;
}

RateVerdict V34RenegRun(RateSupervisor& supervisor, int host_limit) {
    if (!supervisor.enabled) return RateVerdict::keep;
    if (supervisor.bad_symbols > bad_symbols_to_fall)
        return step_down(supervisor) ? conclude(supervisor, RateVerdict::lower) : RateVerdict::keep;

    if (!supervisor.armed) {
        supervisor.good_symbols = 0;
        supervisor.armed = ++supervisor.stable_blocks >= stable_blocks_to_rise;
        return RateVerdict::keep;
    }
    if (supervisor.good_symbols <= good_symbols_to_rise) return RateVerdict::keep;
    // No higher than this end asked for before it last measured the line: after a fall, the rate that it fell from.
    const int higher = supervisor.recommended + 1;
    if (higher >
        std::min({MaxBitRate[supervisor.symbol_rate], supervisor.previous_local_max, supervisor.far_limit, host_limit}))
        return RateVerdict::keep;
    if (V34GetPossibleRate(supervisor, higher) != higher) {
        supervisor.good_symbols = 0;
        return RateVerdict::keep;
    }
    supervisor.recommended = higher;
    supervisor.armed = false;
    return conclude(supervisor, RateVerdict::raise);
}

}  // namespace k41::pump
