// The acoustic echo canceller: a 512-tap (64 ms) adaptive filter that takes the speaker's sound out of the
// microphone's, and a suppressor for what it leaves. The two streams may come in blocks of any size, up to a second
// apart.
#pragma once

#include <array>
#include <span>

#include "modem/datapump/voice/speakerphone/adaptation.h"
#include "modem/datapump/voice/speakerphone/downstream.h"
#include "modem/veks/types.h"

namespace k41::pump {

class AcousticCanceller {
public:
    static constexpr int tap_count = 512;

    void SpAecInit(VekFirLmsMrState* filter);

    // What goes to the speaker.
    void SpAecDownstream(std::span<const i16> samples, const SpWords& words);

    // What comes from the microphone, cleaned in place.
    void SpAecUpstream(std::span<i16> samples, const SpDownstream& downstream, SpWords& words, bool may_adapt);

    // Keep the two streams aligned while the canceller is switched off.
    void SpAecDownstreamFlywheel(std::size_t count) { write_ = (write_ + count) % ring_size; }
    void SpAecUpstreamFlywheel(std::size_t count) { read_ = (read_ + count) % ring_size; }

    // Moves the filter's span to an echo that comes `samples` later, unless that takes it out of the ring.
    // No caller here: for a sound device whose capture lags by a delay that changes.
    void SpAecAdustDelay(int samples);

    bool converged() const { return adaptation_.converged; }

private:
    static constexpr int ring_size = 8512;

    i16 clean(i16 sample, i16 reference, const SpDownstream& downstream, SpWords& words, bool may_adapt);
    i16 SpAcousticEchoSuppression(i16 error, const SpWords& words);
    void SpCheckAecClearTaps();
    bool SpAecTapScale();
    std::span<i32, tap_count> taps();

    VekFirLmsMrState* filter_ = nullptr;
    std::array<i16, ring_size> ring_{};  // the speaker's signal, pre-emphasised
    int write_ = 0;
    int read_ = 0;  // the speaker sample that goes with the next microphone sample
    i32 pre_emphasis_ = 0;

    SpStepNormaliser normaliser_;
    SpUpstreamLevels levels_;
    SpAdaptation adaptation_;
    SpToneDetector tones_;
    SpHowlDetector howl_;
    int tap_exponent_ = 0;  // the taps are kept 2^this too large, for precision
    bool taps_fill_range_ = false;

    i32 gain_ = sp_most;  // of the suppressor, Q31
    bool suppressing_ = false;
};

}  // namespace k41::pump
