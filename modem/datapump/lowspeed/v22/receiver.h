// The V.22bis receiver. The hand-shake steers it through `control` and the loop gains, and reads `status`.
#pragma once

#include <span>

#include "modem/datapump/lowspeed/qam/resampler.h"
#include "modem/datapump/lowspeed/v22/line_code.h"
#include "modem/datapump/lowspeed/v22/timing.h"
#include "modem/datapump/shell/framer.h"

namespace k41::pump::v22 {

// What the detectors have found.
struct V22bRxStatus {
    bool signal = false;
    bool unscrambled_ones = false;
    bool s1 = false;
    // These stay set until the hand-shake clears them.
    bool s1_latch = false;
    bool scrambled_ones = false;
    bool ones_at_2400 = false;
    bool carrier_lost = false;
};

// Which stages run.
struct V22bRxControl {
    bool adapt_gain = true;
    bool pick_samples = false;
    bool watch_carrier = false;
    bool measure_timing = false;
    bool decode = false;
    bool sixteen_points = false;
    bool deliver = false;
};

// The gain is mantissa * 2^(exponent - 15).
struct Agc {
    i32 mantissa = 0x7FFF;
    int exponent = 0;
    i32 level = 0;
    i32 step = 0;  // negative
    int symbols_lost = 0;
};

struct CarrierTracker {
    i32 proportional_gain = 0;
    i32 integral_gain = 0;
    i32 integrator = 0;
    u16 phase = 0;
};

// Compares the signal with itself two symbols earlier: S1 repeats, unscrambled ones arrive reversed.
struct RepetitionDetector {
    i32 energy = 0, sum_energy = 0, difference_energy = 0;
    int reversed_run = 0, repeated_run = 0;
};

constexpr int low_pass_length = 128;

struct V22bReceiver {
    u16 carrier_step = 0;
    int bits_per_symbol = 2;
    V22bRxStatus status{};
    V22bRxControl control{};

    // At 9600 Hz.
    u16 carrier_phase = 0;
    SplineResampler resampler{};
    IqLine<low_pass_length> baseband{};
    int step = 0;  // within the symbol

    // At two and four times the symbol rate.
    Agc agc{};
    SamplePicker picker{};
    TimingLoop timing{};
    RepetitionDetector repetition{};
    IqLine<equaliser_length> equaliser_line{};
    EqualiserTaps taps{};
    i32 equaliser_step = 0;

    // At the symbol rate.
    CarrierTracker tracker{};
    Symbol symbol{};
    i32 mean_error = 0;  // half the squared distance to the decision
    int last_quadrant = 0;
    Scrambler descrambler{};
    int ones_run = 0;
    int slow_points = 0;  // rises on each symbol at a point of 1200 bit/s while the 16-point detector is on
};

void V22bRxF(V22bReceiver& rx, UrtState& framer, std::span<const i16> block);

// The stages at the symbol rate, in decisions.cpp.
void V22bDetector(V22bReceiver& rx);
void V22bDecoder(V22bReceiver& rx, UrtState& framer);
void V22bRxUSB1Detector(V22bReceiver& rx);

}  // namespace k41::pump::v22
