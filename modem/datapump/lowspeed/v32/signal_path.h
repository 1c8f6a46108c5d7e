// The V.32 receiver from line samples to equalised points: Hilbert transform and mixer, timing recovery, equaliser,
// and carrier tracking with a predictor for phase jitter.
#pragma once

#include <array>

#include "modem/datapump/dsp/filters.h"
#include "modem/datapump/lowspeed/qam/equaliser.h"
#include "modem/datapump/lowspeed/qam/jitter.h"

namespace k41::pump::v32 {

// The middle of the last 19 samples and its Hilbert transform: the analytic signal, 9 samples late.
Iq analytic(const DelayLine<i16, 19>& line);

// Line samples to complex baseband.
class Demodulator {
public:
    Iq run(i32 sample);

private:
    DelayLine<i16, 19> line_;
    int mixer_ = 0;  // quarter turns
};

// Resamples at the far end's clock. A resonator picks the symbol rate out of the signal's envelope, and the loop keeps
// that tone's phase where it was while the equaliser began to learn.
class TimingRecovery {
public:
    // Until the first training has measured the tone's strength.
    static constexpr i32 initial_proportional_gain = 2048, initial_integral_gain = 12;

    // Takes one sample and calls `output` with each resampled one: once, unless the clocks have slipped a whole sample.
    void resample(Iq sample, auto output) {
        line_.push(sample);
        if (phase_ >= half) {
            phase_ -= wrap;
            return;
        }
        output(v32Interpolate());
        if (phase_ < -(half - 1)) {
            phase_ += wrap;
            output(v32Interpolate());
        }
    }

    // Once a symbol, from the first symbol of TRN: the tone is added up while the loop already holds it to the sum.
    void gather_reference() { reference_ += tone_; }
    void track();
    // At the end of a training's first stage the sum is brought to a set length. The first training also sets the
    // gains from that length, which is the tone's strength; a second one keeps them.
    void lock(bool set_gains);

    // For a new training: all is learnt again but the gains and the difference between the clocks. The calling
    // modem's second training is too short to learn that difference afresh: from nothing, at 200 ppm, its data
    // would start with the phase still running away.
    TimingRecovery restarted() const {
        TimingRecovery fresh;
        fresh.proportional_gain_ = proportional_gain_;
        fresh.integral_gain_ = integral_gain_;
        fresh.integrator_ = integrator_;
        return fresh;
    }

private:
    // Half a sample of phase; a slip takes off or puts back a hair less than a whole one.
    static constexpr i64 half = i64{1} << 30, wrap = 0x7FFFFFFF;

    Iq v32Interpolate();
    void v32Timing(Iq sample);

    IqLine<9> line_;
    i64 phase_ = 0;
    Iq last_sample_;
    std::array<i32, 2> resonator_{};
    Iq tone_, reference_;
    i32 proportional_gain_ = initial_proportional_gain;
    i32 integral_gain_ = initial_integral_gain;
    i32 integrator_ = 0;
};

// 32768 / sqrt(a), with a taken down to a power of two: 512 from 4096 up, and 0x7FFF below 4.
i32 inv_sqrt(i32 a);

// 48 taps, two thirds of a symbol apart: the samples go to two lines in turn.
class V32Equaliser {
public:
    static constexpr int length = 48;

    i32 step = 0;  // Q15

    void V32EqFillDelay(Iq sample) { lines_[newest_ ^= 1].push(sample); }
    Iq V32EqForward() const { return clipped(taps_.filter(lines_[newest_])); }
    void V32EqUpdate(Iq error);

private:
    std::array<IqLine<length>, 2> lines_;
    IqTaps<length> taps_;
    int newest_ = 0;
};

// A second-order loop, helped by a filter that predicts the phase error from those of the last 50 ms.
class CarrierLoop {
public:
    i32 proportional_gain = 1638;
    i32 integral_gain = 66;
    i32 jitter_gain = 0;

    Iq correction() const;
    void track(Iq received, Iq decided);

private:
    u32 phase_ = 0;  // 2^27 to the turn
    i32 integrator_ = 0;
    i32 prediction_ = 0;
    JitterPredictor<120> jitter_;
};

}  // namespace k41::pump::v32
