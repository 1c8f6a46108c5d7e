// The PCM equaliser and its slicers. A fractionally spaced feed-forward filter undoes the loop, a short feedback filter
// restores what the transformers and the DC filter took away, and a predictor removes whatever noise is not white.
#pragma once

#include <array>

#include "modem/datapump/pcm/downstream/dil.h"
#include "modem/datapump/pcm/downstream/interpolator.h"

namespace k41::pump {

// The magnitudes that one slot can take, ascending.
struct ReferencePoints {
    LevelTable levels{};
    int count = 0;

    void assign(std::initializer_list<i16> points) {
        count = static_cast<int>(std::ranges::copy(points, levels.begin()).out - levels.begin());
    }
};

// The Ucodes of `mask`, as they are received.
ReferencePoints setReferencePointsSlot(const LevelTable& levels, const UcodeMask& mask);

enum class Slicing {
    none,
    training_signs,  // TRN1d from its start: the signs are known
    dil,
    table,    // the nearest reference point
    ans_pcm,  // reference point number `ans_pcm_column` of whichever slot fits best
};

struct PcmEqualiserSteps {
    i16 feed_forward = 0;
    i16 feedback = 0;
};

// As the quick-connect profile stores them.
struct EqualiserTaps {
    std::array<i32, V90WorkMem::feed_forward_taps> feed_forward{};
    std::array<i32, V90WorkMem::feedback_taps> feedback{};
    std::array<i32, V90WorkMem::predictor_taps> predictor{};
};

// What the slicer made of a symbol: its sign, times its point's number counted from 1 where there are reference points.
using SlicedFrame = PerSlot<i16>;

struct V90Equaliser {
    static constexpr i16 unusable_mse = 0x7FFF;

    const V90WorkMem* filters = nullptr;

    // Set by the receive states.
    Slicing slicing = Slicing::none;
    PcmEqualiserSteps steps;
    bool predictor_on = false;
    i16 predictor_step = 0;
    int ans_pcm_column = 0;
    PerSlot<ReferencePoints> references;
    SlotTypes slot_types;
    int slot = 0;  // of the current symbol
    DilCollector dil;

    // The current symbol.
    i16 value = 0;
    i16 decision = 0;
    SlicedFrame sliced{};

    i16 mse = 0;  // of the last 1024 symbols of middling size
    i32 error_sum = 0;
    int error_count = 0;
    i32 error_energy = 0;  // smoothed over 64 symbols, in 1/1024

    i32 prediction = 0;  // Q16
    DelayLine<i16, V90WorkMem::predictor_taps> residuals;
    i32 residual_energy = 0;

    i16 training_level = 0;
    i32 training_scrambler = 0;

    bool sign_bit() const { return sliced[slot] < 0; }
    void predict(i16 step) {
        predictor_on = true;
        predictor_step = step;
    }
};

// Starts from the feed-forward and predictor taps given, and from no feedback.
void v9xEqualizerInit(V90Equaliser& eq, const V90WorkMem& filters, CodecLaw law, const EqualiserTaps& taps);

void V90EqRun(V90Equaliser& eq, const SymbolTriplet& samples);

void V90EqGet(const V90Equaliser& eq, EqualiserTaps& taps);
void clear_feed_forward_taps(V90Equaliser& eq);
// Starts the feedback filter in mid-signal; `decisions` are its last inputs, oldest first.
void set_feedback(V90Equaliser& eq, const EqualiserTaps& taps, std::span<const i16> decisions);

}  // namespace k41::pump
