// The speakerphone's sample-by-sample level arithmetic: envelopes, noise floors, and the ratios between them on which
// every decision rests.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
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

// Rounding that leaves a value alone where the rounding would carry into the sign.
constexpr i32 SpRound15(i32 a) { return (a & 0x7FFFC000) == 0x7FFFC000 ? a : a + 0x4000; }
constexpr i32 SpRound16(i32 a) { return (a & 0x7FFF8000) == 0x7FFF8000 ? a : a + 0x8000; }

// The left shifts that make bit 30 differ from the sign bit.
constexpr int SpNorm32(i32 a) {
    if (a == 0) return 32;
    return std::countl_zero(static_cast<u32>(a < 0 ? ~a : a)) - 1;
}

// a / b in Q15 from the upper 16 bits of both, once b fills them: what a code compares.
constexpr i32 sp_normalised_ratio(i32 a, i32 b) {
    if (a >= b) return sp_unity;
    const int shift = SpNorm32(b);
    const i32 top_a = static_cast<i32>(static_cast<u32>(a) << shift) >> 16;
    const i32 top_b = static_cast<i32>(static_cast<u32>(b) << shift) >> 16;
    return SpDivr(top_a, top_b);
}

// The speakerphone's switches and levels, as three words. All on at the start.
namespace sp_flag {
constexpr u16 pre_emphasis_off = 0x10;
constexpr u16 gain_control_off = 0x20;
constexpr u16 howling_seen = 0x40;
constexpr u16 suppression_off = 0x100;
constexpr u16 loop_gain_reduction_off = 0x2000;
}  // namespace sp_flag
namespace sp_control {
constexpr u16 acoustic_step_off = 0x1000;
}

struct SpWords {
    u16 flags = 0xC000;
    u16 control = 1284;
    u16 level = 0x5500;  // bits 8-11 the downstream volume code
};

// The envelope of a signal's pre-emphasised magnitude; 2^16 is one sample step. Attack 8 ms, release 16 ms.
struct SpEnvelope {
    i32 power = 0;
    i32 previous = 0;

    void PowerIIR(i16 sample) {
        const i32 scaled = sample << 15;
        const i32 magnitude = std::abs(SpSaturate32(2 * (i64{scaled} - previous + (previous >> 5))));
        previous = scaled;
        power = magnitude >= power ? SpSaturate32(i64{power >> 15} * 32256 + (magnitude >> 6))
                                   : SpSaturate32(i64{power >> 15} * 32512 + (magnitude >> 7));
    }
};

// Follows an envelope's minimum: down at once, and up by half after each second without a new one.
struct SpNoiseTracker {
    static constexpr i32 lowest = 0x10000;
    static constexpr int hold_start = -voice_rate;

    i32 background = lowest;
    i32 slow_noise = lowest;
    int active_samples = 0;  // since the power was last less than twice the background
    int hold = hold_start;

    void track(i32 power) {
        active_samples = std::min(active_samples + 1, sp_unity);
        if (power >> 1 < background) active_samples = 0;
        if (power < background) {
            background = power;
            slow_noise = slow_noise < power ? slow_noise + 1 : power;
            hold = hold_start;
        } else if (++hold == 0) {
            background = SpSaturate32(i64{background} + (background >> 1));
            hold = hold_start;
        }
        if (background <= lowest) background = slow_noise = lowest;
    }
};

// Noise over power, in Q15: small while a signal is strong.
struct SpCode {
    i32 value = 0;
    i32 minimum = sp_unity;

    void update(const SpNoiseTracker& noise, const SpEnvelope& signal) {
        value = sp_normalised_ratio(noise.slow_noise, signal.power);
        if (value != 0) minimum = std::min(minimum, value);
    }

    // Forgets a minimum that has fallen to `fraction` of the present value or below.
    void refresh_minimum(i32 fraction) {
        if (SpDivr(minimum, value) <= fraction) minimum = value;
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
    // Until the first zero crossing, the gain is that of a signal whose peak is `start_level`.
    constexpr explicit SpLimiter(i32 start_level) : peak_(start_level), divisor_(start_level) {}

    // A signal that stays below `reference` is scaled as though it reached it.
    i16 limit(i16 sample, i32 reference) {
        constexpr i32 decay = 32632;  // 30 ms
        peak_ = std::max({mul_q15(peak_, decay), reference, std::abs(i32{sample})});
        const i16 leaving = std::exchange(line_[position_], sample);
        position_ = (position_ + 1) % line_.size();
        if ((leaving ^ line_[position_]) < 0) divisor_ = peak_;
        const i16 magnitude = SpDivr(std::abs(i32{leaving}), divisor_);
        return leaving < 0 ? -magnitude : magnitude;
    }

private:
    std::array<i16, 10> line_{};
    std::size_t position_ = line_.size() - 1;
    i32 peak_;
    i32 divisor_;
};

// A volume code is a nibble of the level word; the higher, the quieter.
inline constexpr int sp_mute_code = 15;

}  // namespace k41::pump
