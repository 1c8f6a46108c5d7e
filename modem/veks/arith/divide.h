// Division: Div gives src2 / src1, DivC src / val and DivCRev val / src.
//
// A zero in a vector of divisors gives a fixed value and the warning zero_divisor; a zero constant is refused. The
// kernels take the divisors first and return nonzero when they met a zero one; DivCRev_32f's is given the address of
// its constant.
#pragma once

#include "modem/veks/arith/forms.h"
#include "modem/veks/core/named_kernels.h"

// clang-format off
#define VEKS_QUOTIENT_KERNEL(X, first, tag, T, ...)                                                          \
    X(first, int, ownveksDiv_##tag, (const T* src1, const T* src2, T* dst, int len __VA_OPT__(, int) __VA_ARGS__), \
      quotients(v, Operand{src1}, Operand{src2}, dst, len __VA_OPT__(,) __VA_ARGS__))

// The trailing sf makes VEKS_QUOTIENT_KERNEL add an int parameter of that name and pass it on to
// quotients. The DivC kernels return nothing, since their one divisor is known to be nonzero
// before they run; the others meet their divisors one by one and have to report a zero.
#define VEKS_INTEGER_DIVISION_KERNELS(X)                                                                      \
    VEKS_QUOTIENT_KERNEL(X, w7, 8u, u8, sf)                                                                   \
    VEKS_QUOTIENT_KERNEL(X, w7, 16s, i16, sf)                                                                 \
    VEKS_QUOTIENT_KERNEL(X, w7, 16sc, Vek16sc, sf)                                                            \
    VEKS_QUOTIENT_KERNEL(X, w7, 32s, i32, sf)                                                                 \
    X(w7, void, ownveksDivC_8u, (const u8* src, u8 val, u8* dst, int len, int sf),                            \
      divide_by_nonzero(v, val, src, dst, len, sf))                                                           \
    X(w7, void, ownveksDivC_16s, (const i16* src, i16 val, i16* dst, int len, int sf),                        \
      divide_by_nonzero(v, val, src, dst, len, sf))                                                           \
    X(w7, void, ownveksDivC_16sc, (const Vek16sc* src, Vek16sc val, Vek16sc* dst, int len, int sf),           \
      divide_by_nonzero(v, val, src, dst, len, sf))                                                           \
    X(w7, int, ownveksDivCRev_16u, (const u16* src, u16 val, u16* dst, int len),                              \
      quotients_into(v, src, val, dst, len))

// Without a trailing argument the Div kernels take no scale factor. DivC has no kernel here,
// because divide_by multiplies by the reciprocal instead. The address that divide_into gives
// DivCRev_32f is that of its own copy of the constant, which it may have set to +0 first.
#define VEKS_FLOATING_DIVISION_KERNELS(X)                                                                     \
    VEKS_QUOTIENT_KERNEL(X, a6, 32f, float)                                                                   \
    VEKS_QUOTIENT_KERNEL(X, a6, 32fc, Vek32fc)                                                                \
    VEKS_QUOTIENT_KERNEL(X, w7, 64f, double)                                                                  \
    VEKS_QUOTIENT_KERNEL(X, w7, 64fc, Vek64fc)                                                                \
    X(a6, int, ownveksDivCRev_32f, (const float* src, const float* val, float* dst, int len),                 \
      quotients(v, Operand{src}, Constant(*val).operand(), dst, len))

// Whoever expands this with VEKS_DEFINE needs a divide and a divide_by in sight that take a scale
// factor.
#define VEKS_DIVIDE_SCALED(X, tag, T) \
    VEKS_VECTORS_SCALED(X, veksDiv_##tag, T, divide) VEKS_CONSTANT_SCALED(X, veksDivC_##tag, T, divide_by)

// For i32 there is only Div, and for u16 only DivCRev, which takes no scale factor.
#define VEKS_INTEGER_DIVISION(X)                     \
    VEKS_DIVIDE_SCALED(X, 8u, u8)                    \
    VEKS_DIVIDE_SCALED(X, 16s, i16)                  \
    VEKS_DIVIDE_SCALED(X, 16sc, Vek16sc)             \
    VEKS_VECTORS_SCALED(X, veksDiv_32s, i32, divide) \
    VEKS_REVERSED(X, veksDivCRev_16u, u16, divide_into)

// DivC by 4 multiplies by 0.25. For a divisor such as 3, whose reciprocal is rounded, the last bit
// can differ from that of a true division.
#define VEKS_DIVIDE_REAL(X, tag, T) \
    VEKS_VECTORS(X, veksDiv_##tag, T, divide) VEKS_CONSTANT(X, veksDivC_##tag, T, divide_by)

// DivCRev has a whole vector of divisors, so a zero among them brings a warning with the results,
// whereas DivC is refused before it writes anything.
#define VEKS_FLOATING_DIVISION(X)      \
    VEKS_DIVIDE_REAL(X, 32f, float)    \
    VEKS_DIVIDE_REAL(X, 32fc, Vek32fc) \
    VEKS_DIVIDE_REAL(X, 64f, double)   \
    VEKS_DIVIDE_REAL(X, 64fc, Vek64fc) \
    VEKS_REVERSED(X, veksDivCRev_32f, float, divide_into)

// The kernels have to be declared before the quotient_kernels overloads below, which name them.
VEKS_INTEGER_DIVISION_KERNELS(VEKS_DECLARE_KERNEL)
VEKS_FLOATING_DIVISION_KERNELS(VEKS_DECLARE_KERNEL)
VEKS_INTEGER_DIVISION(VEKS_DECLARE)
VEKS_FLOATING_DIVISION(VEKS_DECLARE)
// clang-format on

namespace veks {

// The kernels of Div for each element type.
constexpr const auto& quotient_kernels(u8) { return kernels::ownveksDiv_8u; }
// The argument's value is unused; its type alone picks the table. A new element type needs its own
// overload, since a built-in number without one could be converted and find the table of another
// type.
constexpr const auto& quotient_kernels(i16) { return kernels::ownveksDiv_16s; }
constexpr const auto& quotient_kernels(Vek16sc) { return kernels::ownveksDiv_16sc; }
constexpr const auto& quotient_kernels(i32) { return kernels::ownveksDiv_32s; }
constexpr const auto& quotient_kernels(float) { return kernels::ownveksDiv_32f; }
constexpr const auto& quotient_kernels(Vek32fc) { return kernels::ownveksDiv_32fc; }
constexpr const auto& quotient_kernels(double) { return kernels::ownveksDiv_64f; }
constexpr const auto& quotient_kernels(Vek64fc) { return kernels::ownveksDiv_64fc; }

// Div: the checks, then the variant's kernel or else `elements`, each of which says whether it met a zero divisor.
template <class T>
Status divide_vectors(Variant v, const T* divisors, const T* dividends, T* dst, int len, const auto& elements,
                      auto... sf) {
    VEKS_TRY(check(len, divisors, dividends, dst));
    // The entry is null for a variant that has no kernel for this type.
    const auto kernel = quotient_kernels(T{})[v];
    // Only one of the two runs. The sf pack is empty for floating-point types, which matches their
    // four-parameter kernels, and holds the scale factor for integers. `elements` is called
    // without arguments, so it must capture the vectors and any scale factor itself.
    return reported(kernel ? kernel(divisors, dividends, dst, len, sf...) : elements(), Status::zero_divisor);
}

}  // namespace veks
