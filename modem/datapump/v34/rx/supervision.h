// The choice of the receive rate: from the error on TRN at first, and afterwards from the error on the data.
#pragma once

#include "modem/datapump/v34/symbol_rate.h"

namespace k41::pump {

// The highest rate that a mean squared error on TRN allows; below MinBitRate, the line is useless.
int rate_for_error(int symbol_rate, u32 mean_squared_error);

// The smoothed squared error in signal units, times 128: below the first a rate has room to spare, and above the
// second it makes errors.
constexpr u32 v34_good_mse = 340000;
constexpr u32 v34_bad_mse = 688000;

struct RateSupervisor {
    int symbol_rate;
    int recommended;
    int previous_local_max;  // what this end asked for before it last measured the line on TRN
    int far_limit;           // the far end will not send faster
    u16 rate_mask;           // what both ends allow

    bool enabled;
    bool armed;  // for a step up
    int stable_blocks;
    int good_symbols, bad_symbols;

    // Renegotiations that the far end started soon after the last, and that changed nothing.
    int futile;  // negative: the last was not one
    int last_rx_rate, last_tx_rate;
};

enum class RateVerdict : u8 { keep, raise, lower };

void V34RenegOpen(RateSupervisor& supervisor);
void note_symbol_error(RateSupervisor& supervisor, u32 mse);

// Once a block. A verdict other than `keep` has already moved the recommended rate.
RateVerdict V34RenegRun(RateSupervisor& supervisor, int host_limit);

// The highest rate up to `limit` that this link can run at, or 0.
int V34GetPossibleRate(const RateSupervisor& supervisor, int limit);

// Recommends the next lower rate, if there is one.
bool step_down(RateSupervisor& supervisor);

}  // namespace k41::pump
