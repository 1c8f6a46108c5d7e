// Two alternatives to the burst-trained line canceller, for a front end on which bursts cannot be sent: a filter that
// learns from speech, and a plain switch that lets only the more active side through.
#pragma once

#include <array>
#include <span>

#include "modem/datapump/dsp/filters.h"
#include "modem/datapump/voice/speakerphone/levels.h"

namespace k41::pump {

// 128 taps of normalised LMS. For each sample: `put` what was sent, subtract SpNecForward, SpNecUpdate with the rest.
class NetworkCanceller {
public:
    static constexpr int tap_count = 128;
    static constexpr int longest_delay = 500;

    // `delay` samples pass before the first tap.
    void SpNecInit(int delay);
    void SpCheckNecClearTaps() { taps_ = {}; }

    void put(i16 sent);
    i16 SpNecForward() const;

    // While adaptation is allowed (no line-echo training runs) it takes steps an eighth the size.
    void SpNecUpdate(i16 error, bool adaptation_allowed);

private:
    DelayLine<i16, tap_count + longest_delay> sent_;
    std::array<i32, tap_count> taps_{};  // Q29
    SpStepNormaliser normaliser_;
    i32 step_ = 0;
    int delay_ = 0;
};

// Lets one side through and takes 48 dB off the other. The side that is the more active, each measured against the
// range of its own block variances, takes over once it has been so for eight blocks in a row.
// The acoustic side's, for microphone and speaker together: only the tests reach it (see echo_control.h).
class VoiceEcSuppress {
public:
    void EcSuppress(std::span<i16> a, std::span<i16> b);

private:
    // Where a block's variance lies between the least and the most seen: above / range.
    struct Activity {
        i64 above, range;
    };

    struct Side {
        DcBlockerState dc{0, 12};
        i64 least = 10'000'000'000;
        i64 most = -10'000'000'000;

        Activity activity(std::span<i16> block);
    };

    static constexpr int depth = 8;  // in 6 dB steps, and in blocks

    Side a_, b_;
    bool b_passes_ = true;
    // While `b` passes, `a` fades in by one step for each block of this count, and `b` out.
    int other_side_blocks_ = 0;
};

}  // namespace k41::pump
