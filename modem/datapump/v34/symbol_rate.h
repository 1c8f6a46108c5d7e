// The six symbol rates of V.34 and all that follows from the choice of one (Tables 1, 2, 7 and 9 of V.34).
#pragma once

#include <array>

#include "modem/common/types.h"

namespace k41::pump {

// In the order, and with the numbers, of the INFO frames.
enum SymbolRateIndex : u8 {
    baud_2400,
    baud_2743,
    baud_2800,
    baud_3000,
    baud_3200,
    baud_3429,
    baud_pcm,                 // INFO1a: 8000 symbols a second
    baud_control = baud_pcm,  // the modulator: the half-duplex control channel
};
constexpr int v34_symbol_rates = 6;

// Data rates are counted in steps of 2400 bit/s; a rate mask has bit r - 1 for rate r.
constexpr int v34_rate_step = 2400;
constexpr int v34_top_rate = 14;
constexpr u16 v34_rates_up_to(int rate) { return static_cast<u16>((1 << rate) - 1); }
constexpr u16 v34_all_rates = v34_rates_up_to(v34_top_rate);

// The highest rate that neither limit exceeds and both masks allow, or 0.
constexpr int CMNSetBitRate(int limit_a, int limit_b, u16 mask_a, u16 mask_b) {
    int rate = limit_a < limit_b ? limit_a : limit_b;
    while (rate > 0 && !((mask_a & mask_b) >> (rate - 1) & 1)) --rate;
    return rate;
}

template <class T>
using PerSymbolRate = std::array<T, v34_symbol_rates>;

constexpr PerSymbolRate<int> SmblRate = {2400, 2743, 2800, 3000, 3200, 3429};
constexpr PerSymbolRate<int> MinBitRate = {1, 2, 2, 2, 2, 2};
constexpr PerSymbolRate<int> MaxBitRate = {9, 11, 11, 12, 13, 14};

constexpr bool carries_rate(int symbol_rate, int rate) {
    return rate >= MinBitRate[symbol_rate] && rate <= MaxBitRate[symbol_rate];
}

// The codec runs at three samples a symbol, in blocks of 32 symbols.
constexpr int v34_samples_per_symbol = 3;
constexpr int v34_block_symbols = 32;
constexpr int v34_block_samples = v34_block_symbols * v34_samples_per_symbol;

constexpr int phase2_sample_rate = 9600;

// Pre-emphasis filters 0 to 5 tilt the whole band, and 6 to 10 only its upper half; by so many dB over a symbol rate.
constexpr int preemphasis_filters = 11;
constexpr bool has_preemphasis_knee(int filter) { return filter > 5; }
constexpr double preemphasis_slope_db(int filter) {
    return has_preemphasis_knee(filter) ? 2.5 * (filter - 5) : 2.0 * filter;
}

// MD is announced in units of 35 ms.
constexpr int md_symbols(int symbol_rate, int units) { return SmblRate[symbol_rate] * units * 35 / 1000; }

}  // namespace k41::pump
