// Floating-point addition, subtraction and multiplication. The x87 variants round to the element's type only when
// they store; the packed ones round every step.
#include "modem/veks/arith/add_multiply.h"
#include "modem/veks/arith/combine.h"
#include "modem/veks/arith/kernels.h"
#include "modem/veks/core/lanes.h"
#include "modem/veks/core/processor.h"
#include "modem/veks/core/scaling.h"

namespace veks {
namespace {

template <class Op, class T>
auto lanes_of(Register first, Register second) {
    const auto a = as<RealLanes<Part<T>>>(first), b = as<RealLanes<Part<T>>>(second);
    if constexpr (std::same_as<Op, Mul> && ComplexElement<T>) {
        return real_parts(a) * b + imaginary_parts(a) * times_j(b);
    } else {
        return Op::of(a, b);
    }
}

template <class Op, class Real, class D>
constexpr auto computed_in =
    [](auto first, auto second) { return parts_as<Part<D>>(Op::of(parts_as<Real>(first), parts_as<Real>(second))); };

template <class Op, class D>
constexpr auto computed_in<Op, Extended, D> = [](auto first, auto second) {
    return parts_as<Part<D>>(Op::of(map_parts(first, extended), map_parts(second, extended)));
};

// The x87 variants' rounding: halves away from zero, with a nudge of 2^-23 when the integer part is odd.
void round_products_away(Variant v, const float* src, Extended multiplier, i16* dst, int len) {
    map_singly(src, dst, len, [=](float x) {
        const Extended product = limited_to<i16>(multiplier * x);
        const Extended nudge = truncate<i16>(v, product) & 1 ? 0x1p-23L : 0;
        return truncate<i16>(v, product > 0 ? product + 0.5L + nudge : product - 0.5L - nudge);
    });
}

// The packed variants round a single-precision product by the mode of the HZB unit.
void round_packed_products(const float* src, float multiplier, i16* dst, int len, i16 for_nan) {
    constexpr int block = 16;
    const auto lanes = [=](Register x) {
        const I32x4 products = to_integers(as<F32x4>(x) * multiplier, I32x4{} + for_nan);
        return pack(products, products);
    };
    map<16>(
        block, src, dst, len, [=](float x) { return as<I16x8>(lanes(as<Register>(F32x4{x})))[0]; }, lanes);
}

// The kernels' multiplier is the constant times 2^-sf; if that overflows, 0 must still give 0.
void packed_products_to_samples(const float* src, float val, i16* dst, int len, VekScaleFactor sf) {
    const float product = val * scale_multiplier<float>(sf);
    const float multiplier = std::isfinite(val) ? std::clamp(product, lowest<float>, highest<float>) : product;
    const HzbRounding rounding(mxcsr::round_to_nearest);
    round_packed_products(src, multiplier, dst, len, highest<i16>);
}

Status multiply_to_samples(Variant v, const float* src, float val, i16* dst, int len, VekScaleFactor sf) {
    VEKS_TRY(check(len, src, dst));
    if (const auto kernel = kernels::ownsMulC_32f16s_Sfs[v]) {
        kernel(src, val, dst, len, sf);
    } else {
        round_products_away(v, src, Extended{val} * scale_multiplier<double>(sf), dst, len);
    }
    return Status::ok;
}

Status multiply_to_samples_low(Variant v, const float* src, float val, i16* dst, int len) {
    VEKS_TRY(check(len, src, dst));
    if (const auto kernel = kernels::ownsMulC_Low_32f16s[v]) {
        kernel(src, val, dst, len);
    } else {
        round_products_away(v, src, val, dst, len);
    }
    return Status::ok;
}

}  // namespace

template <class Op, class D>
requires std::floating_point<Part<D>>
struct Kernel<Op, D> {
    static constexpr int block = 2 * sizeof(Register) / sizeof(D);

    [[gnu::noinline]] static void run(Variant v, Operand<D> a, Operand<D> b, D* dst, int len, VekScaleFactor) {
        if (!has_packed<D>(v)) return walk_singly(a, b, dst, 0, len, computed_in<Op, Extended, D>);
        walk<16>(block, a, b, dst, len, computed_in<Op, Part<D>, D>,
                 [](Register x, Register y) { return lanes_of<Op, D>(x, y); });
    }

    // w7 works on the integers and converts the result, so its zero is positive in every rounding mode.
    [[gnu::noinline]] static void run(Variant v, Operand<i16> a, Operand<i16> b, D* dst, int len, VekScaleFactor) {
        if (!has_hzb(v)) return walk_singly(a, b, dst, 0, len, computed_in<Op, Extended, D>);
        if (!has_hzb2(v)) return walk_singly(a, b, dst, 0, len, computed_in<Op, float, D>);
        walk<16>(block, a, b, dst, len, computed_in<Op, i32, D>, [](Register x, Register y) {
            return _mm_cvtepi32_ps(as<Register>(Op::of(widen_low(x), widen_low(y))));
        });
    }
};

template <class T>
Status multiply_by_constant(Variant v, T val, const T* src, T* dst, int len) {
    return combine<Mul>(v, val, src, dst, len);
}

template Status multiply_by_constant(Variant, float, const float*, float*, int);
template Status multiply_by_constant(Variant, double, const double*, double*, int);
template Status multiply_by_constant(Variant, Vek32fc, const Vek32fc*, Vek32fc*, int);
template Status multiply_by_constant(Variant, Vek64fc, const Vek64fc*, Vek64fc*, int);

}  // namespace veks

// clang-format off
VEKS_FLOATING_ARITHMETIC(VEKS_DEFINE)
VEKS_FLOATING_KERNELS(VEKS_DEFINE_KERNEL)
