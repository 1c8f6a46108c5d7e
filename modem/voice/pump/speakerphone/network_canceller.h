// Two alternatives to the burst-trained line canceller, for a front end on which bursts cannot be sent: a filter that
// learns from speech, and a plain switch that lets only the louder side through.
#pragma once

#include <array>
#include <span>

#include "modem/datapump/dsp/filters.h"
#include "modem/voice/pump/speakerphone/levels.h"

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

    // Once `converged`, it takes steps an eighth the size.
    void SpNecUpdate(i16 error, bool converged);

private:
    DelayLine<i16, tap_count + longest_delay> sent_;
    std::array<i32, tap_count> taps_{};  // Q29
    SpStepNormaliser normaliser_;
    i32 step_ = 0;
    int delay_ = 0;
};

class VoiceEcSuppress {
public:
    // Takes 48 dB off `b` while `a` is the more active, each measured against its own range; else fades `a` instead.
    void EcSuppress(std::span<i16> a, std::span<i16> b);

private:
    struct Side {
        DcBlockerState dc{0, 12};
        i32 least = sp_most;
        i32 most = 0;

        // How far this block's variance lies from the least towards the most, in Q15.
        i32 activity(std::span<i16> block);
    };

    Side a_, b_;
    int balance_ = 0;  // bits taken off `a`; the rest of eight are taken off `b`
};

}  // namespace k41::pump
