/*
 * Resamples a stream block by block, keeping the position between calls: phase holds its fraction
 * and carry its whole samples.
 */
#include "modem/afe/interpolator.h"

namespace k41 {
namespace {

constexpr i32 one = 1 << 15;

}  // namespace

bool ownLinearInterpolatorInit_16s(LinearInterpolator& state, int in_rate, int out_rate) {
    const bool valid = in_rate > 0 && out_rate > 0;
    state.phase = state.carry = 0;
    // From 8000 to 9600 Hz the step is 8000 * 32768 / 9600 = 27306.
    state.step = valid ? in_rate * one / out_rate : one;
    return valid;
}

int ownLinearInterpolator_16s(LinearInterpolator& state, std::span<const i16> in, std::span<i16> out) {
    const int length = static_cast<int>(in.size());
    if (length == 0) return 0;
    int next = 1 - state.carry;  // the input sample at or after the position
    int made = 0;
    while (next < length && made < static_cast<int>(out.size())) {
        const i32 before = next == 0 ? state.last : in[next - 1];
        out[made++] = static_cast<i16>(((one - state.phase) * before + state.phase * in[next]) >> 15);
        next += (state.phase + state.step) / one;
        state.phase = (state.phase + state.step) % one;
    }
    state.last = in.back();
    // For 96 samples, next at 96 gives 1, so the next call starts between last and in[0]; 98 gives
    // -1 and starts at in[1].
    state.carry = next < length ? 1 : length - next + 1;
    return made;
}

}  // namespace k41
