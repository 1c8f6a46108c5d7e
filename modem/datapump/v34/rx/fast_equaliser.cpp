#include "modem/datapump/v34/rx/fast_equaliser.h"

#include <algorithm>

#include "modem/common/const_math.h"
#include "modem/datapump/v34/tx/transmitter.h"
#include "modem/datapump/v34/work_list.h"

namespace k41::pump {
namespace {

constexpr int max_taps = v34_equaliser_shape.taps;
static_assert(max_taps == pp_samples && pp_samples == 3 * pp_period / 2);

// e^(j 2 pi k / 72), Q15.
constexpr auto cs_tbl72 = circle_points<pp_samples>(q15_one);

// The conjugate of PP's spectrum, one bin to each 1/48 of the symbol rate, of magnitude 29371 (Q15): the weight that,
// with the inverse transform's 0.6678, leaves the equaliser putting out PP at the line's level.
constexpr auto a_k = [] {
    constexpr double weight = 29371;
    std::array<PackedCplx16, pp_period> table{};
    for (int bin = 0; bin < pp_period; ++bin) {
        double re = 0, im = 0;
        for (int n = 0; n < pp_period; ++n) {
            const double angle = 2 * cmath::pi * (pp_twelfths(n) / 12.0 - double(bin * n) / pp_period);
            re += cmath::cos(angle), im += cmath::sin(angle);
        }
        const double scale = weight / cmath::sqrt(re * re + im * im);
        table[bin] = {wrap16(cmath::floor(re * scale + 0.5)), wrap16(cmath::floor(-im * scale + 0.5))};
    }
    return table;
}();
static_assert(cs_tbl72[1] == PackedCplx16{32642, 2856} && cs_tbl72[2] == PackedCplx16{32269, 5690});
static_assert(a_k[0] == PackedCplx16{25436, -14685} && a_k[1] == PackedCplx16{27135, -11240} &&
              a_k[2] == PackedCplx16{29371, 0} && a_k[3] == PackedCplx16{23302, 17880});

constexpr int bins_apart = pp_samples - pp_period;  // a symbol rate apart, seen from the upper half

// The inverse transform, times 0.6678.
void idft72(std::span<const Vek32sc, pp_samples> bins, std::span<Vek32sc, pp_samples> y) {
    constexpr i32 output_scale = 1434166912;
    for (int j = 0; j < pp_samples; ++j) {
        i32 re = 0, im = 0;
        for (int i = 0; i < pp_samples; ++i) {
            const PackedCplx16 w = cs_tbl72[i * j % pp_samples];
            const i32 yr = bins[i].re >> 4, yi = bins[i].im >> 4;
            re = sum32(re, sat32(i64{w.re} * yr - i64{w.im} * yi));
            im = sum32(im, sat32(i64{w.im} * yr + i64{w.re} * yi));
        }
        y[j] = {CMNFixedPointMul32(re, output_scale), CMNFixedPointMul32(im, output_scale)};
    }
}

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

void dft72(std::span<const PackedCplx16, pp_samples> x, std::span<Vek32sc, pp_samples> bins) {
    for (int i = 0; i < pp_samples; ++i) {
        i32 re = 0, im = 0;
        for (int j = 0; j < pp_samples; ++j) {
            const PackedCplx16 w = cs_tbl72[i * j % pp_samples];
            const i32 xr = x[j].re >> 4, xi = x[j].im >> 4;
            re = sum32(re, w.re * xr + w.im * xi);
            im = sum32(im, w.re * xi - w.im * xr);
        }
        bins[i] = {re >> 13, im >> 13};
    }
}

void TapsCalcFun(PpPeriod received, std::span<Vek32sc, pp_samples> taps) {
    // The period starts at the sample that the equaliser's output belongs to: the last.
    std::array<PackedCplx16, pp_samples> period;
    std::ranges::rotate_copy(received, received.end() - 1, period.begin());
    std::array<Vek32sc, pp_samples> bins;
    dft72(period, bins);

    // Weighed by what was sent, bins a symbol rate apart share the power that they fold into at the output.
    std::array<i32, pp_samples> power;
    for (int k = 0; k < pp_samples; ++k) {
        const PackedCplx16 a = a_k[k < pp_samples / 2 ? k : k - bins_apart];
        const Vek32sc x = bins[k];
        bins[k] = {sat32(i64{x.re} * a.re - i64{x.im} * a.im), sat32(i64{x.re} * a.im + i64{x.im} * a.re)};
        const i64 re = bins[k].re >> 16, im = bins[k].im >> 16;
        power[k] = static_cast<i32>(std::min<i64>((re * re + im * im) >> 15, q15_one));
    }
    for (int k = bins_apart / 2; k < pp_samples / 2; ++k)
        power[k] = power[k + bins_apart] = std::min(power[k] + power[k + bins_apart], i32{q15_one});

    // The conjugate over the power: the inverse of the response.
    for (int k = 0; k < pp_samples; ++k) {
        const auto p = static_cast<i16>(power[k]);
        bins[k] = {Divide(bins[k].re / 64, p), -Divide(bins[k].im / 64, p)};
    }
    idft72(bins, taps);

    // The largest tap may lie up to 14 places either side of where it is wanted; further, three taps at a time
    // (two symbols, so that the output's timing stays) bring it back.
    const auto tap_energy = [](Vek32sc tap) {
        const i64 re = tap.re >> 15, im = tap.im >> 15;
        return (re * re + im * im) >> 15;
    };
    const int largest = static_cast<int>(std::ranges::max_element(taps, {}, tap_energy) - taps.begin());
    const int distance = largest - pp_main_tap;
    if (std::abs(distance) > 14)
        std::ranges::rotate(taps, taps.begin() + (3 * (distance / 3) + pp_samples) % pp_samples);
}

void inverse_channel_taps(const FastEqualiser& training, std::span<Vek32sc> taps) {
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
