/*
 * Computes integer DFTs in place and recombines spectra, so that a real signal can pass through a
 * complex transform of half its length. Samples are shifted up on the way in, go through radix-4
 * stages and at times a last radix-2 one, and are rounded and saturated on the way out.
 * Recombination pairs bins k and len - k, so after a forward transform the bit-reversed order must
 * be undone first. It leaves bin 0 to the caller.
 */
#include "modem/veks/transform/fixed_point_fft.h"

#include "modem/veks/core/scaling.h"

namespace veks {
namespace {

constexpr i32 cos_45_q14 = 11585;
constexpr i32 root_half_q15 = 23170;

constexpr Vek32sc times_minus_j(Vek32sc z) { return {z.im, -z.re}; }

Vek32sc times_root(bool rounds, Vek32sc y, Vek16sc w) {
    return {q14_products(rounds, y.re, w.re, y.im, -w.im), q14_products(rounds, y.im, w.re, y.re, w.im)};
}

// At 45 degrees one constant serves. px negates an operand before its lowest bit is dropped, the others after.
void diagonal_outputs(bool rounds, Vek32sc d, Vek32sc f, Vek32sc& first, Vek32sc& third) {
    const Vek32sc sum = d + f, difference = d - f;
    // The products drop each operand's lowest bit, so -5 * c counts as -6 * c but 5 * -c as -4 *
    // c. Moving the sign to the other factor would change the results.
    const i32 negated = rounds ? -sum.re : sum.re, c = cos_45_q14, for_negated = rounds ? c : -c;
    first = {q14_products(rounds, sum.im, c, difference.re, c),
             q14_products(rounds, difference.im, c, negated, for_negated)};
    third = {q14_products(rounds, sum.im, c, difference.re, -c),
             q14_products(rounds, difference.im, -c, negated, for_negated)};
}

// Decimation in frequency, on one block of 4 * run values.
void radix4_block(bool rounds, Vek32sc* block, int run, const Vek16sc* roots, int stride) {
    for (int h = 0; h < run; ++h) {
        Vek32sc &x0 = block[h], &x1 = block[h + run], &x2 = block[h + 2 * run], &x3 = block[h + 3 * run];
        const Vek32sc even = x0 + x2, odd = x1 + x3, d = x0 - x2, f = x1 - x3;
        x0 = even + odd;
        // x1 takes the outputs whose index is 2 modulo 4 and x2 those where it is 1, as
        // bit-reversed order needs. Hence x1 gets the root for 2h and x2 the one for h.
        x1 = even - odd;
        x2 = d + times_minus_j(f);
        x3 = d - times_minus_j(f);
        // Here 2h * stride is len / 4, whose root is exactly -j, so x1 needs no product. At h = 0
        // nothing is multiplied, and the lowest bits survive.
        if (2 * h == run) {
            x1 = times_minus_j(x1);
            diagonal_outputs(rounds, d, f, x2, x3);
        } else if (h != 0) {
            x1 = times_root(rounds, x1, roots[2 * h * stride]);
            x2 = times_root(rounds, x2, roots[h * stride]);
            x3 = times_root(rounds, x3, roots[3 * h * stride]);
        }
    }
}

}  // namespace

void veks_jFft_Core_16s(Variant v, Vek32sc* data, int len, Direction d, const Vek16sc* roots) {
    // Swapping samples i and len - i conjugates the kernel, so the forward roots serve both ways.
    if (d == Direction::inverse) std::reverse(data + 1, data + len);
    int span = len;
    for (; span > 2; span /= 4) {
        for (int start = 0; start < len; start += span)
            radix4_block(rounds_products(v), data + start, span / 4, roots, len / span);
    }
    // A length of 32 has spans 32 and 8 and leaves 2 for this stage; 16 has spans 16 and 4, leaves
    // 1 and skips it.
    for (int i = 0; span == 2 && i < len; i += 2) {
        const Vek32sc difference = data[i] - data[i + 1];
        data[i] = data[i] + data[i + 1];
        data[i + 1] = difference;
    }
}

// Sums and differences are halved before they are multiplied, which keeps them in range.
void veks_jRealRecombine_16s(Variant v, Vek32sc* data, int len, const Vek16sc* roots) {
    const auto halved = [](Vek32sc z) { return Vek32sc{z.re >> 1, z.im >> 1}; };
    for (int k = 1; k < len / 2; ++k) {
        const Vek32sc mirror = conjugate(data[len - k]);
        const Vek32sc even = halved(data[k] + mirror), odd = halved(data[k] - mirror);
        // With both factors conjugated, this is the conjugate of odd * root. The crossed parts
        // below therefore add -j times that product to even.
        const Vek32sc turned =
            times_root(rounds_products(v), conjugate(odd), {roots[k].re, static_cast<i16>(-roots[k].im)});
        data[k] = {even.re - turned.im, even.im - turned.re};
        data[len - k] = {even.re + turned.im, -even.im - turned.re};
    }
    data[len / 2] = conjugate(data[len / 2]);
}

// Every variant rounds these products. Going back, they differ in which operands they negate before the lowest bit is
// dropped, and the bins are left backwards for a forward transform to follow; the other way, which no transform takes,
// they agree and keep the bins in place.
void veks_jCcsRecombine_16s(Variant v, Vek32sc* data, int len, Direction d, const Vek16sc* roots) {
    const auto products = [](i32 a, i32 u, i32 b, i32 w) { return q14_products(true, a, u, b, w); };
    for (int k = 1; k < len / 2; ++k) {
        const Vek32sc mirror = conjugate(data[len - k]), even = data[k] + mirror, odd = data[k] - mirror;
        const i32 c = roots[k].re, s = -roots[k].im;
        if (d == Direction::forward) {
            const Vek32sc turned{products(odd.re, s, -odd.im, c), products(odd.re, c, -odd.im, -s)};
            data[k] = even + turned;
            data[len - k] = conjugate(even - turned);
            continue;
        }
        const Vek32sc turned = v == Variant::px
                                   ? Vek32sc{products(-odd.re, s, -odd.im, c), products(odd.re, c, odd.im, -s)}
                                   : Vek32sc{products(odd.re, -s, -odd.im, c), products(odd.re, c, -odd.im, s)};
        data[len - k] = even + turned;
        data[k] = conjugate(even - turned);
    }
    // For a single value, len / 2 would be bin 0.
    if (len < 2) return;
    const Vek32sc middle = data[len / 2] + data[len / 2];
    data[len / 2] = d == Direction::forward ? middle : conjugate(middle);
}

void veks_cnvrt_16s32s(const i16* src, i32* dst, int count, int shift) {
    for (int i = 0; i < count; ++i) dst[i] = src[i] << shift;
}

i16 narrowed(i32 value, i64 shift) {
    // Wider limits would change nothing: at 33 every i32 rounds to 0, and at -16 even 1 becomes
    // 65536, beyond an i16.
    const auto bits = static_cast<int>(std::clamp<i64>(shift, -16, 33));
    return bits > 0 ? k41::sat16(k41::round_shift<i64>(value, bits)) : scale<i16>(value, bits);
}

void veks_cnvrt_32s16s(const i32* src, i16* dst, int count, i64 shift) {
    for (int i = 0; i < count; ++i) dst[i] = narrowed(src[i], shift);
}

void veks_ibMpyBySqrt2_32s(i32* data, int count) {
    // The product needs 64 bits, and the shift rounds down: 1000 gives 707, but -1000 gives -708.
    for (int i = 0; i < count; ++i) data[i] = static_cast<i32>(i64{data[i]} * root_half_q15 >> 15);
}

}  // namespace veks

VEKS_FFT_16S_MOVES(VEKS_DEFINE_RETURNING)
