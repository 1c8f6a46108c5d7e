// The speakerphone's sample-by-sample level arithmetic: envelopes, noise floors, and the ratios between them on which
// every decision rests.
#pragma once

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <utility>

#include "modem/common/fixed_point.h"

namespace k41::pump {

inline constexpr int voice_rate = 8000;
inline constexpr int voice_block = 80;
using VoiceBlock = std::array<i16, voice_block>;

inline constexpr i32 sp_unity = 32767;  // Q15
inline constexpr i32 sp_most = std::numeric_limits<i32>::max();

// Symmetric, so that every result can be negated.
constexpr i16 SpSaturate16(i64 value) { return static_cast<i16>(std::clamp<i64>(value, -sp_unity, sp_unity)); }
constexpr i32 SpSaturate32(i64 value) { return static_cast<i32>(std::clamp<i64>(value, -sp_most, sp_most)); }

// a / b in Q15, and never above one.
constexpr i32 SpDivr(i32 a, i32 b) {
    return a >= b ? sp_unity : std::min(static_cast<i32>(((i64{a} << 16) / b + 1) >> 1), sp_unity);
}

// The envelope of a signal's pre-emphasised magnitude; 2^16 is one sample step. Attack 8 ms, release 16 ms.
struct SpEnvelope {
    i32 power = 0;
    i32 previous = 0;

    void PowerIIR(i16 sample) {
        const i32 scaled = sample << 15;
        const i32 magnitude = std::abs(SpSaturate32(2 * (i64{scaled} - previous + (previous >> 5))));
        previous = scaled;
        power += (magnitude - power) >> (magnitude >= power ? 6 : 7);
    }
};

// Follows an envelope's minimum: down at once, and up by half after each second without a new one.
struct SpNoiseTracker {
    static constexpr i32 lowest = 0x10000;

    i32 background = lowest;
    i32 slow_noise = lowest;
    int active_samples = 0;  // since the power was last less than twice the background
    int hold = 0;

    void track(i32 power) {
        active_samples = power / 2 < background ? 0 : std::min(active_samples + 1, sp_unity);
        if (power < background) {
            background = power;
            slow_noise = std::min(slow_noise + 1, power);
            hold = 0;
        } else if (++hold == voice_rate) {
            background = SpSaturate32(i64{background} + background / 2);
            hold = 0;
        }
        if (background <= lowest) background = slow_noise = lowest;
    }
};

// Noise over power, in Q15: small while a signal is strong.
struct SpCode {
    i32 value = 0;
    i32 minimum = sp_unity;

    void update(const SpNoiseTracker& noise, const SpEnvelope& signal) {
        value = SpDivr(noise.slow_noise, signal.power);
        if (value != 0) minimum = std::min(minimum, value);
    }

    // Forgets a minimum that has become less than `fraction` of the present value.
    void refresh_minimum(i32 fraction) {
        if (SpDivr(minimum, value) < fraction) minimum = value;
    }
};

// First order, with its corner at 170 Hz.
struct SpHighPass {
    i16 output = 0;
    i16 input = 0;

    i16 filter(i16 sample) {
        output = SpSaturate16(output - (output >> 3) + sample - input);
        input = sample;
        return output;
    }
};

// The reciprocal of a signal's recent peak power, in Q15: the step of a normalised LMS filter.
struct SpStepNormaliser {
    i32 power = 0;

    i32 step_for(i16 reference) {
        const i32 instant = SpSaturate32(2 * i64{reference} * reference);
        power = instant >= power ? instant : power - ((power - instant) >> 9);
        return SpDivr(8, power >> 16);
    }
};

// Scales peaks to full scale. It looks ten samples ahead and changes its gain only at zero crossings, so it neither
// clips nor clicks.
class SpLimiter {
public:
    // A signal that stays below `reference` is scaled as though it reached it.
    i16 limit(i16 sample, i32 reference) {
        constexpr i32 decay = 32632;  // 30 ms
        peak_ = std::max({mul_q15(peak_, decay), reference, std::abs(i32{sample})});
        const i16 leaving = std::exchange(line_[position_], sample);
        position_ = (position_ + 1) % line_.size();
        if (divisor_ == 0 || (leaving ^ line_[position_]) < 0) divisor_ = peak_;
        const i16 magnitude = SpDivr(std::abs(i32{leaving}), divisor_);
        return leaving < 0 ? -magnitude : magnitude;
    }

private:
    std::array<i16, 10> line_{};
    std::size_t position_ = 0;
    i32 peak_ = 0;
    i32 divisor_ = 0;
};

// A volume code is a nibble of the level word; the higher, the quieter.
inline constexpr int sp_mute_code = 15;

}  // namespace k41::pump
