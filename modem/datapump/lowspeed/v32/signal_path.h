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
// that tone's phase where it was when the equaliser began to learn.
class TimingRecovery {
public:
    // Takes one sample and calls `output` with each resampled one: once, unless the clocks have slipped a whole sample.
    void resample(Iq sample, auto output) {
        line_.push(sample);
        if (phase_ >= one_sample / 2) {
            phase_ -= one_sample;
            return;
        }
        output(v32Interpolate());
        if (phase_ < -one_sample / 2) {
            phase_ += one_sample;
            output(v32Interpolate());
        }
    }

    // Once a symbol: at first the former, and after lock() the latter.
    void gather_reference() { reference_ += tone_; }
    void track();
    void lock();

    // For a new training. The difference between the clocks is kept: the second TRN is too short to learn it again.
    TimingRecovery restarted() const {
        TimingRecovery fresh;
        fresh.integrator_ = integrator_;
        return fresh;
    }

private:
    static constexpr i64 one_sample = i64{1} << 31;

    Iq v32Interpolate();
    void v32Timing(Iq sample);

    IqLine<9> line_;
    i64 phase_ = 0;
    Iq last_sample_;
    std::array<i32, 2> resonator_{};
    Iq tone_, reference_;
    i32 gain_ = 0;
    i32 integrator_ = 0;
};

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
