// The V.32 receiver's state.
#pragma once

#include "modem/common/ring.h"
#include "modem/datapump/lowspeed/tones/detectors.h"
#include "modem/datapump/lowspeed/v32/detectors.h"
#include "modem/datapump/lowspeed/v32/gain_control.h"
#include "modem/datapump/lowspeed/v32/signal_path.h"
#include "modem/datapump/lowspeed/v32/transmitter.h"

namespace k41::pump::v32 {

enum class RxState : u8 {
    idle,  // also while this end trains its echo canceller
    // The calling modem, on the answering modem's tones.
    await_ac,
    await_ca,
    await_ac_again,
    await_gap,
    // The answering modem, on the calling modem's.
    await_aa,
    hear_aa,
    await_cc,
    await_cc_end,
    // Both.
    await_s,
    confirm_s,
    await_s_bar,
    fill_equaliser,
    train_two_point,
    train_four_point,
    train_on_decisions,
    await_rate_signal,
    await_ending,
    data,
};

// For traces.
constexpr const char* name_of(RxState state) {
    constexpr const char* names[] = {"idle",
                                     "awaiting AC",
                                     "awaiting CA",
                                     "awaiting AC again",
                                     "awaiting gap",
                                     "awaiting AA",
                                     "hearing AA",
                                     "awaiting CC",
                                     "awaiting end of CC",
                                     "awaiting S",
                                     "confirming S",
                                     "awaiting S-bar",
                                     "filling equaliser",
                                     "TRN2",
                                     "TRN4",
                                     "TRN4 decided",
                                     "awaiting R",
                                     "awaiting E",
                                     "data"};
    static_assert(std::size(names) == static_cast<int>(RxState::data) + 1);
    return names[static_cast<int>(state)];
}

struct ToneReceiver {
    BiquadState own_tone_notch;  // calling
    V32AgcRecord agc{.reference = 0x1000000};
    DualToneDetector ac;
    i32 recent_energy = 0, ac_energy = 0;

    DelayLine<i16, 5> cleanser;  // answering
    GainAdjuster adjuster;
    NotchToneDetector aa;
};

// All that is learnt afresh from each TRN.
struct SymbolReceiver {
    TimingRecovery timing;
    V32Equaliser equaliser;
    CarrierLoop carrier;
    int baud_phase = 0;
    Iq turn;                // the carrier correction of this symbol
    Iq point;               // equalised and turned
    i32 error_average = 0;  // 512 times the mean squared error
};

struct V32Receiver {
    RxState state{};
    int countdown = 0;  // samples, or from TRN on, symbols
    RateSignal awaited{};

    i32 line_energy = 0;
    Demodulator demodulator{};
    V32AgcRecord agc{.reference = 0x4000000};
    ToneReceiver tones{};
    V32Correlator correlator{};
    RepetitionWatch repetition{};
    SymbolReceiver symbols{};

    Scrambler23 descrambler{};
    int last_quadrant = 0;
    RateWordDetector words{};
    PreambleDetector preamble{};
    ViterbiDecoder viterbi{};
    TrellisUnmapper unmapper{};
    V32RateWord agreed = 0;  // the last E
    // Each symbol's decision, kept back while it may yet turn out to be a renegotiation preamble's.
    struct HeldSymbol {
        u8 decision;  // a coded point's index, or an uncoded symbol's descrambled bits
        bool data;    // and not the ones before it
    };
    Ring<HeldSymbol, whole_preamble_symbols + 1> held{};

    void enter(RxState next, int count = 0) {
        state = next;
        countdown = count;
    }
};

}  // namespace k41::pump::v32
