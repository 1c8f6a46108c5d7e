// What the probing spectra say of each symbol rate and carrier: the pre-emphasis filter that leaves the band flattest,
// and the data rate that the signal-to-noise ratio would then carry.
#pragma once

#include "modem/common/const_math.h"
#include "modem/common/fixed_point.h"
#include "modem/datapump/v34/phase2/analyser.h"
#include "modem/datapump/v34/symbol_rate.h"

namespace k41::pump {

// Twice the symbol rate's index, plus 1 for the high carrier; 3429 has only one.
constexpr int probing_bands = 2 * v34_symbol_rates - 1;

struct BandVerdict {
    i16 snr;  // 1024 to the octave of power
    u8 preemphasis;
    u8 max_rate;
};

struct DecBlState {
    using Tones = std::array<i32, probe_bins / 2>;  // by multiple of 150 Hz

    Tones signal, noise;  // each normalised by its exponent
    int signal_exponent, noise_exponent;
    std::array<BandVerdict, probing_bands + 1> bands;

    bool steep_slope;  // the line of EIA test 67: 3600 Hz is more than about 16 dB below 1950 Hz
    u8 power_drop;     // dB
    u8 v90_min_power_drop, v90_add_power_drop;

    const BandVerdict& verdict(int symbol_rate, bool high_carrier) const {
        return bands[2 * symbol_rate + high_carrier];
    }
};

// The highest rate index, in steps of 2400 bit/s, that a signal-to-noise figure carries at a symbol rate; 0 below
// its lowest.
u8 DecBl_GetMaxBitRate(int symbol_rate, int snr);

// How much each pre-emphasis filter raises the power from one probing tone to the next, less one, Q15.
inline constexpr auto preemphasis_steps = [] {
    PerSymbolRate<std::array<i16, preemphasis_filters>> table{};
    for (int rate = 0; rate < v34_symbol_rates; ++rate)
        for (int filter = 0; filter < preemphasis_filters; ++filter)
            table[rate][filter] = q15(cmath::pow(10, preemphasis_slope_db(filter) / 10 * 150 / SmblRate[rate]) - 1);
    return table;
}();

// The work is split in two, so that no single block has to bear it all.
void DecBl_MakeDecision(const ChAnState& analyser, DecBlState& decision);
void DecBl_MakeDecision1(const ChAnState& analyser, DecBlState& decision);

}  // namespace k41::pump
