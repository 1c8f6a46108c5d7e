// The V.32 transmitter's state.
#pragma once

#include "modem/datapump/lowspeed/v32/modulator.h"
#include "modem/datapump/lowspeed/v32/rate_word.h"

namespace k41::pump::v32 {

enum class TxState : u8 {
    silent,
    // The calling modem's tones.
    lead_in,
    aa,
    cc,
    await_r1,
    // The answering modem's.
    await_aa,
    ac_until_aa,
    ac,
    ca,
    ac_again,
    gap,
    await_r2,
    // Both.
    s,
    s_bar,
    trn_two_point,
    trn_four_point,
    rate_signal,
    ending,
    data,
    preamble,
    preamble_reversed,
};

// For traces.
constexpr const char* name_of(TxState state) {
    constexpr const char* names[] = {
        "silent", "lead-in", "AA",       "CC",  "awaiting R1", "awaiting AA", "AC until AA",
        "AC",     "CA",      "AC again", "gap", "awaiting R2", "S",           "S-bar",
        "TRN2",   "TRN4",    "R",        "E",   "data",        "preamble",    "preamble reversed"};
    static_assert(std::size(names) == static_cast<int>(TxState::preamble_reversed) + 1);
    return names[static_cast<int>(state)];
}

// R1 and R3 are the answering modem's, R2 the calling modem's; R4 opens a renegotiation and R5 answers it.
enum class RateSignal : u8 { none, r1, r2, r3, r4, r5 };

enum class Shaping : u8 { pulse, tone, alternating_tone };

struct V32Transmitter {
    TxState state{};
    int counter = 0;  // symbols left in this state
    int sample_phase = 0;
    Iq symbol{};
    Shaping shaping{};
    V32Modulator modulator{};

    Scrambler23 scrambler{};
    int quadrant = 0;
    TrellisEncoder encoder{};
    static constexpr int unmarked = -1;
    int coarse_echo_symbols = 0;  // of TRN, before the echo canceller takes its finer step; or unmarked

    RateSignal signal{};  // being sent, or the last sent
    V32RateWord word = 0;
    int words_left = 0;
    int ones_left = 0;

    void enter(TxState next, int symbols = 0) {
        state = next;
        counter = symbols;
    }
};

}  // namespace k41::pump::v32
