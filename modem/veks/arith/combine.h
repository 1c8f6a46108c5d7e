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

// Has `static void run(Variant, Operand<A>, Operand<B>, D* dst, int len, VekScaleFactor)`.
template <class Op, class D>
struct Kernel;

template <class Op, class A, class B, class D>
[[gnu::noinline]] Status combine(Variant v, const A* first, const B* second, D* dst, int len, VekScaleFactor sf = 0) {
    constexpr bool checks_length_first = ComplexElement<D> && !std::same_as<Op, Mul>;
    if (checks_length_first && len <= 0) return Status::bad_size;
    VEKS_TRY(check(len, first, second, dst));
    Kernel<Op, D>::run(v, Operand{first}, Operand{second}, dst, len, sf);
    return Status::ok;
}

template <class Op, class T>
[[gnu::noinline]] Status combine(Variant v, T first, const T* second, T* dst, int len, VekScaleFactor sf = 0) {
    VEKS_TRY(check(len, second, dst));
    if constexpr (!ComplexElement<T>) {
        if (first == Op::neutral && sf == 0) return copy(second, dst, len);
        if (first == 0 && std::same_as<Op, Mul>) return zero(dst, len);
    }
    Kernel<Op, T>::run(v, Constant(first).operand(), Operand{second}, dst, len, sf);
    return Status::ok;
}

template <class Op, class T>
[[gnu::noinline]] Status combine(Variant v, const T* first, T second, T* dst, int len, VekScaleFactor sf = 0) {
    VEKS_TRY(check(len, first, dst));
    Kernel<Op, T>::run(v, Operand{first}, Constant(second).operand(), dst, len, sf);
    return Status::ok;
}

}  // namespace veks
