// Integer addition, subtraction and multiplication: the exact result of each element, then the scale-factor rule.
#include "modem/veks/arith/add_multiply.h"
#include "modem/veks/arith/integer_lanes.h"
#include "modem/veks/arith/kernels.h"
#include "modem/veks/core/lanes.h"
#include "modem/veks/core/processor.h"

namespace veks {
namespace {

template <class Op, class A, class B>
auto exact(A first, B second) {
    // Sums and products of 32-bit parts fit in 64 bits, but for one case: with all four parts at
    // -2^31 the imaginary part of a product is 2^62 + 2^62. No other input gives the lowest i64,
    // so that value identifies the wrap.
    auto result = Op::of(parts_as<i64>(first), parts_as<i64>(second));
    if constexpr (std::same_as<A, Vek32sc> && std::same_as<Op, Mul>) {
        if (result.im == lowest<i64>) result.im = highest<i64>;  // 2^63, wrapped
    }
    return result;
}

template <class L>
Register saturated_lanes(Register a, Register b) {
    // Some lanes define only one of the two forms, so a missing `saturated` is derived from
    // `exact`.
    if constexpr (requires { L::saturated(a, b); }) {
        return L::saturated(a, b);
    } else {
        return L::exact(a, b).saturated();
    }
}

// The class of the scale factor is chosen once, and each class has its own loop.
template <class L, int register_bytes, class A, class B, class D>
void run_packed(Operand<A> a, Operand<B> b, D* dst, int len, VekScaleFactor sf, const auto& rule) {
    const int block = (register_bytes == 16 ? L::row.wide : L::row.narrow)[sf];
    const auto run = [&](auto lanes) { walk<register_bytes>(block, a, b, dst, len, rule, lanes); };
    if (sf == 0) return run([](Register x, Register y) { return saturated_lanes<L>(x, y); });
    // Lanes without an exact form have only the unscaled loop, so they must be run with an sf of
    // 0.
    if constexpr (requires(Register x) { L::exact(x, x); }) {
        if (sf < 0) {
            // Shifting by the type's digits already saturates any nonzero value: for i16, 1 << 15
            // is 32768. A larger shift would change nothing but could overflow the wider lanes.
            const int shift = -std::max(sf, -std::numeric_limits<Part<D>>::digits);
            run([=](Register x, Register y) { return shifted_up<Part<D>>(saturated_lanes<L>(x, y), shift); });
        } else if (sf <= decltype(L::exact(Register{}, Register{}))::widest_shift) {
            run([=](Register x, Register y) { return L::exact(x, y).rounded(sf); });
        } else {
            // Past the widest shift even the largest exact result is at most one half, and a tie
            // goes to the even 0: 2^32 / 2^33 for 32-bit sums.
            zero(dst, len);
        }
    }
}

// w7 multiplies two 32-bit vectors in double precision: beyond 2^53 the product is rounded twice.
void multiply_as_doubles(Operand<i32> a, Operand<i32> b, i32* dst, int len, VekScaleFactor sf) {
    constexpr int block = 4;
    // The limits lose nothing: times 2^32 any nonzero product saturates, and the largest, 2^62,
    // times 2^-64 is 1/4 and rounds to 0.
    const double multiplier = scale_multiplier<double>(std::clamp(sf, -32, 64));
    // Scaling x first is exact, so only the multiplication by y rounds before the conversion to an
    // integer.
    const auto product = [=](auto x, auto y) { return x * multiplier * y; };
    const HzbRounding rounding(mxcsr::round_to_nearest);
    walk<16>(
        block, a, b, dst, len, [=](i32 x, i32 y) { return round_to_even<i32>(product(x, y)); },
        [=](Register x, Register y) { return through_doubles<i32>(product, x, y); });
}

}  // namespace

template <class Op, class D>
requires std::integral<Part<D>>
struct Kernel<Op, D> {
    template <class A, class B>
    [[gnu::noinline]] static void run(Variant v, Operand<A> a, Operand<B> b, D* dst, int len, VekScaleFactor sf) {
        using L = Lanes<Op, A, D>;
        // This rule serves both as the whole loop of variants without a kernel and as the
        // single-element path beside the packed lanes.
        const auto rule = [sf](A x, B y) { return scale<D>(exact<Op>(x, y), sf); };
        if constexpr (std::same_as<L, Lanes<Mul, i32, i32>>) {
            // A step of 0 marks a constant, which comes as the first operand. That case has no row
            // and falls through to the exact walk.
            if (has_hzb2(v) && a.step != 0) return multiply_as_doubles(a, b, dst, len, sf);
        }
        if constexpr (requires { L::row; }) {
            if (has_hzb2(v)) return run_packed<L, 16>(a, b, dst, len, sf, rule);
            // Rows that start at w7 have empty narrow blocks, so the 8-byte loop is not even
            // instantiated for them.
            if constexpr (L::row.from != Variant::w7) {
                if (v >= L::row.from) return run_packed<L, 8>(a, b, dst, len, sf, rule);
            }
        }
        walk_singly(a, b, dst, 0, len, rule);
    }
};

}  // namespace veks

// clang-format off
VEKS_INTEGER_ARITHMETIC(VEKS_DEFINE)
VEKS_INTEGER_KERNELS(VEKS_DEFINE_KERNEL)
