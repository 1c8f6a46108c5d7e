#include "modem/datapump/dsp/arithmetic.h"

#include <array>

#include "modem/common/const_math.h"

namespace k41::pump {

// A turn and a quarter, so that the cosine is 16 entries on.
constinit const std::array<i16, 80> cartbl = [] {
    std::array<i16, 80> sines{};
    for (int k = 0; k < std::ssize(sines); ++k) sines[k] = to_fixed(32767 * cmath::sin(cmath::pi * k / 32), 0);
    return sines;
}();

u16 sqrt_16u(u16 x) {
    if (x == 0) return 0;
    const u32 square = u32{x} << 14;
    u32 root = square >> findMSB_32u(square) / 2;
    for (int step = 0; step < 4; ++step) root = (root + square / root + 1) >> 1;
    return static_cast<u16>(root);
}

i16 SignalLevel(std::span<const i16> x) {
    constexpr int silence = -87;
    if (x.empty()) return 0;
    const u32 n = static_cast<u32>(x.size());
    const int headroom = findMSB_32u(n >> 2) + 1;
    u32 sum = 0;
    for (const i16 sample : x) sum += static_cast<u32>(sample * sample) >> headroom;

    const u32 power = sum / n << headroom;
    const int octave = findMSB_32u(power | 1);
    return wrap16(silence + 3 * octave + (octave >= 2 ? static_cast<int>(power >> (octave - 2) & 3) : 0));
}

i16 dpsk_AGC(i16 x, i16& gain, i16 rate, i16 target) {
    const i16 y = wrap16(mul_q15(gain, x));
    const i32 next = (gain << 16) + mult16_16(rate, wrap16(target - ownAbs_s16(y)));
    gain = next < 0 ? i16{0x7FFF} : wrap16(next >> 16);
    return y;
}

}  // namespace k41::pump
