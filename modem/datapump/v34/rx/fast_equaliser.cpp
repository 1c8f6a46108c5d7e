#include "modem/datapump/v34/rx/fast_equaliser.h"

#include <algorithm>

#include "modem/datapump/v34/work_list.h"

namespace k41::pump {
namespace {

constexpr int max_taps = v34_equaliser_shape.taps;

PackedCplx16 twiddle(int turns, int period) {
    return CMNGetQuadGenerator(wrap32((i64{turns % period} << 32) / period));
}

Vek64sc times_conjugate(Vek64sc a, Vek64sc b) { return {a.re * b.re + a.im * b.im, a.im * b.re - a.re * b.im}; }

}  // namespace

Vek64sc dft_bin(std::span<const PackedCplx16> x, int k) {
    const int size = static_cast<int>(x.size());
    Vek64sc sum{};
    for (int n = 0; n < size; ++n) sum = sum + widened(product_conjugate(x[n], twiddle(k * n, size)));
    return {round_shift(sum.re, 15), round_shift(sum.im, 15)};
}

i32 average_periods(std::span<PackedCplx16> periods, int length) {
    const int size = static_cast<int>(periods.size()), count = size / length;
    Vek64sc turn{};
    for (int i = length; i < size; ++i) turn = turn + widened(product_conjugate(periods[i - length], periods[i]));
    const i32 step = GetCplxPhase(turn) / length;

    for (int i = 0; i < length; ++i) {
        Vek64sc sum{};
        for (int at = i; at < size; at += length)
            sum = sum + widened(CMNRotateSignal(periods[at], step * (at + 1 - size)));
        periods[i] = {wrap16(sum.re / count), wrap16(sum.im / count)};
    }
    return step;
}

void TapsCalcFun(const FastEqualiser& training, std::span<Vek32sc> taps) {
    const int size = static_cast<int>(taps.size()), symbols = size * 2 / 3;

    // The period starts at the sample that the equaliser's output belongs to: the last.
    std::array<PackedCplx16, max_taps> signal;
    std::array<Vek64sc, max_taps> received;
    std::ranges::rotate_copy(training.received, training.received.end() - 1, signal.begin());
    for (int k = 0; k < size; ++k) received[k] = dft_bin({signal.data(), taps.size()}, k);
    for (int n = 0; n < symbols; ++n) signal[n] = training.symbol(n);

    // Bins that lie a symbol rate apart fold onto each other at the output, and share its work by their strength.
    const auto folded = [&](int k) { return k < size / 2 ? k : k - size + symbols; };
    std::array<i64, max_taps> power{};
    for (int k = 0; k < size; ++k) power[folded(k)] += times_conjugate(received[k], received[k]).re;

    constexpr int gain_bits = 16;
    std::ranges::fill(taps, Vek32sc{});
    for (int k = 0; k < size; ++k) {
        const Vek64sc wanted = times_conjugate(dft_bin(std::span(signal).first(symbols), folded(k)), received[k]);
        const i64 divisor = std::max<i64>(power[folded(k)], 1) * symbols;
        const Vek64sc gain = {wanted.re * (1 << gain_bits) / divisor, wanted.im * (1 << gain_bits) / divisor};
        for (int j = 0; j < size; ++j) {
            const Vek64sc term = times_conjugate(gain, widened(twiddle(-k * j, size)));
            constexpr int to_tap = gain_bits + 15 - (16 + equaliser_shift);
            taps[j] = taps[j] + Vek32sc{sat32(term.re >> to_tap), sat32(term.im >> to_tap)};
        }
    }

    // Three taps are two symbols: the output's timing stays as it is.
    const auto peak = std::ranges::max_element(taps, {}, [](Vek32sc tap) { return energy_of(rounded(tap, 16)); });
    const int excess = (static_cast<int>(peak - taps.begin()) - training.main_tap + size + 1) / 3 * 3;
    std::ranges::rotate(taps, taps.begin() + excess % size);
}

}  // namespace k41::pump
