// How the digital modem wants the PCM upstream encoded: the contents of CPd.
#pragma once

#include "modem/datapump/pcm/law.h"

namespace k41::pump {

// The upstream has a data frame of twelve symbols, and its messages fill whole ones.
constexpr int upstream_frame_symbols = 12;

template <int Capacity>
struct WordTable {
    std::array<i16, Capacity> values{};
    int size = 0;

    constexpr void assign(const auto& words) {
        size = 0;
        for (const auto word : words) values[size++] = static_cast<i16>(word);
    }
};

struct UpstreamParameters {
    static constexpr int most_taps = 320;
    static constexpr int highest_rate_code = 19;    // 48,000 bit/s
    static constexpr int highest_trellis_code = 2;  // 64 states

    using Taps = WordTable<most_taps>;
    // The forward taps are Q15, the feedback taps Q14.
    enum Filter { precoder_forward, precoder_feedback, prefilter_forward, prefilter_feedback, filter_count };

    int rate_code = 0;
    int trellis_states = 16;
    bool extend_e2u = false;  // by one symbol, which moves the frames against the network's
    u16 gain_word = 0;
    std::array<u8, upstream_frame_symbols> moduli{};
    std::array<Taps, filter_count> filters;
    PerSlot<u8> selectors{};                         // the constellation of each slot
    PerSlot<WordTable<ucode_count>> constellations;  // positive levels, ascending

    int frame_bits() const { return 2 * rate_code + 34; }
};

}  // namespace k41::pump
