// What addition, subtraction and multiplication share on every type: the checks, and the constants that need no
// arithmetic. The elements are left to Op's `Kernel`, which integer.cpp and floating.cpp define for their types.
#pragma once

#include "modem/veks/core/memory.h"
#include "modem/veks/core/walker.h"

namespace veks {

// Each works alike on numbers, complex numbers and lanes. `neutral` is the constant that changes nothing.
struct Add {
    static constexpr int neutral = 0;
    static constexpr auto of(auto first, auto second) { return first + second; }
};

struct Sub {
    static constexpr int neutral = 0;
    static constexpr auto of(auto first, auto second) { return second - first; }
};

struct Mul {
    static constexpr int neutral = 1;
    static constexpr auto of(auto first, auto second) { return first * second; }
};

// Has `static void run(Variant, Operand<A>, Operand<B>, D* dst, int len, VekScaleFactor)`: the one body of every
// kernel of Op with outputs of D, and of the routines of the variants that have no kernel.
template <class Op, class D>
struct Kernel;

// How the operands of a named kernel are given. A complex constant with an imaginary part of -32768 has kernels of
// its own.
enum class Form {
    vectors,
    vectors_in_place,
    constant,
    constant_in_place,
    constant_in_place_overflow,
    reversed,
    reversed_in_place
};

// The named kernels of a form (kernels.h): `plain` for sf 0, then `one`, `positive`, `negative` and `bound` for the
// classes of scale factor, or `scaled` for any other factor. Each is a PerVariant of addresses.
template <class Op, Form form, class A, class B, class D>
struct NamedKernels {};

// Calls the kernel of the variant, form and class of sf, given the kernel's operands; false if there is none.
template <class Op, Form form, class A, class B, class D>
bool ran_kernel(Variant v, VekScaleFactor sf, auto... operands) {
    using Named = NamedKernels<Op, form, A, B, D>;
    if constexpr (requires { Named::plain; }) {
        if (!Named::plain[v]) return false;
        constexpr int widest_left_shift = 8 * sizeof(Part<D>) - 1;
        if (sf == 0) {
            Named::plain[v](operands...);
        } else if constexpr (requires { Named::scaled; }) {
            Named::scaled[v](operands..., sf);
        } else if constexpr (requires { Named::bound; }) {
            if (sf == 1) {
                Named::one[v](operands...);
            } else if (sf > 0) {
                Named::positive[v](operands..., sf);
            } else if (sf >= -widest_left_shift) {
                Named::negative[v](operands..., -sf);
            } else {
                Named::bound[v](operands...);
            }
        } else {
            return false;
        }
        return true;
    }
    return false;
}

template <class Op, class A, class B, class D>
[[gnu::noinline]] Status combine(Variant v, const A* first, const B* second, D* dst, int len, VekScaleFactor sf = 0) {
    constexpr bool checks_length_first = ComplexElement<D> && !std::same_as<Op, Mul>;
    if (checks_length_first && len <= 0) return Status::bad_size;
    VEKS_TRY(check(len, first, second, dst));
    if constexpr (std::same_as<B, D>) {
        if (second == dst && ran_kernel<Op, Form::vectors_in_place, A, B, D>(v, sf, first, dst, len)) return Status::ok;
    }
    if (!ran_kernel<Op, Form::vectors, A, B, D>(v, sf, first, second, dst, len)) {
        Kernel<Op, D>::run(v, Operand{first}, Operand{second}, dst, len, sf);
    }
    return Status::ok;
}

template <class Op, class T>
[[gnu::noinline]] Status combine(Variant v, T first, const T* second, T* dst, int len, VekScaleFactor sf = 0) {
    VEKS_TRY(check(len, second, dst));
    if constexpr (!ComplexElement<T>) {
        // A float constant unordered with zero counts as zero for the sums: a NaN leaves the data as it is.
        const bool unordered = std::floating_point<T> && Op::neutral == 0 && first != first;
        if ((first == Op::neutral || unordered) && sf == 0) return copy(second, dst, len);
        if (first == 0 && std::same_as<Op, Mul>) return zero(dst, len);
    }
    if (second == dst) {
        if constexpr (std::same_as<Op, Mul> && std::same_as<T, Vek16sc>) {
            constexpr Form form = Form::constant_in_place_overflow;
            if (first.im == lowest<i16> && ran_kernel<Op, form, T, T, T>(v, sf, first, dst, len)) return Status::ok;
        }
        if (ran_kernel<Op, Form::constant_in_place, T, T, T>(v, sf, first, dst, len)) return Status::ok;
    }
    if (!ran_kernel<Op, Form::constant, T, T, T>(v, sf, second, first, dst, len)) {
        Kernel<Op, T>::run(v, Constant(first).operand(), Operand{second}, dst, len, sf);
    }
    return Status::ok;
}

template <class Op, class T>
[[gnu::noinline]] Status combine(Variant v, const T* first, T second, T* dst, int len, VekScaleFactor sf = 0) {
    VEKS_TRY(check(len, first, dst));
    if (first == dst && ran_kernel<Op, Form::reversed_in_place, T, T, T>(v, sf, second, dst, len)) return Status::ok;
    if (!ran_kernel<Op, Form::reversed, T, T, T>(v, sf, first, second, dst, len)) {
        Kernel<Op, T>::run(v, Operand{first}, Constant(second).operand(), dst, len, sf);
    }
    return Status::ok;
}

}  // namespace veks
