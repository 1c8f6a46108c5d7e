// How a family's kernels come by their names, and how its routines find them.
//
// A kernel list has rows X(first, Result, name, parameters, body): `first` is the first variant that has the kernel,
// and every later one has it too; `A6_W7` gives a6 and w7 kernels of their own, name_A6 and name_W7, and `only_A6` or
// `only_W7` the one. `m6_a6` is for the kernels that w7, working in doubles, does another way, and `only_m6` for one
// that no other variant needs.
// VEKS_DECLARE_KERNEL declares first_name .. w7_name, and beside them veks::kernels::name, the four variants' addresses
// with null for those that have none (for a kernel of one variant alone, kernels::name_A6 or name_W7); a routine calls
// kernels::name[v] when it is not null and otherwise computes the elements itself. VEKS_DEFINE_KERNEL defines them,
// each with the one body, in which `v` is the variant.
#pragma once

#include <concepts>
#include <type_traits>

#include "modem/veks/core/variant.h"

// clang-format off
#define VEKS_FROM_w7(STAMP, ...) STAMP(w7, __VA_ARGS__)
#define VEKS_FROM_a6(STAMP, ...) STAMP(a6, __VA_ARGS__) VEKS_FROM_w7(STAMP, __VA_ARGS__)
#define VEKS_FROM_m6(STAMP, ...) STAMP(m6, __VA_ARGS__) VEKS_FROM_a6(STAMP, __VA_ARGS__)
#define VEKS_FROM_px(STAMP, ...) STAMP(px, __VA_ARGS__) VEKS_FROM_m6(STAMP, __VA_ARGS__)
#define VEKS_FROM_A6_W7(STAMP, Result, name, ...) \
    STAMP(a6, Result, name##_A6, __VA_ARGS__) STAMP(w7, Result, name##_W7, __VA_ARGS__)
#define VEKS_FROM_only_A6(STAMP, Result, name, ...) STAMP(a6, Result, name##_A6, __VA_ARGS__)
#define VEKS_FROM_only_W7(STAMP, Result, name, ...) STAMP(w7, Result, name##_W7, __VA_ARGS__)
#define VEKS_FROM_m6_a6(STAMP, ...) STAMP(m6, __VA_ARGS__) STAMP(a6, __VA_ARGS__)
#define VEKS_FROM_only_m6(STAMP, ...) STAMP(m6, __VA_ARGS__)

#define VEKS_ADDRESSES_w7(name) {nullptr, nullptr, nullptr, &w7_##name}
#define VEKS_ADDRESSES_a6(name) {nullptr, nullptr, &a6_##name, &w7_##name}
#define VEKS_ADDRESSES_m6(name) {nullptr, &m6_##name, &a6_##name, &w7_##name}
#define VEKS_ADDRESSES_px(name) {&px_##name, &m6_##name, &a6_##name, &w7_##name}
#define VEKS_ADDRESSES_A6_W7(name) {nullptr, nullptr, &a6_##name##_A6, &w7_##name##_W7}
#define VEKS_ADDRESSES_only_A6(name) {nullptr, nullptr, &a6_##name##_A6, nullptr}
#define VEKS_ADDRESSES_only_W7(name) {nullptr, nullptr, nullptr, &w7_##name##_W7}
#define VEKS_ADDRESSES_m6_a6(name) {nullptr, &m6_##name, &a6_##name, nullptr}
#define VEKS_ADDRESSES_only_m6(name) {nullptr, &m6_##name, nullptr, nullptr}

// The table of a kernel that one variant alone has goes by that kernel's name.
#define VEKS_TABLE_px(name) name
#define VEKS_TABLE_m6(name) name
#define VEKS_TABLE_a6(name) name
#define VEKS_TABLE_w7(name) name
#define VEKS_TABLE_A6_W7(name) name
#define VEKS_TABLE_only_A6(name) name##_A6
#define VEKS_TABLE_only_W7(name) name##_W7
#define VEKS_TABLE_m6_a6(name) name
#define VEKS_TABLE_only_m6(name) name

#define VEKS_DECLARE_KERNEL(first, Result, name, parameters, ...)                \
    VEKS_FROM_##first(VEKS_DECLARE_ONE, Result, name, parameters)                \
    namespace veks::kernels {                                                    \
    inline constexpr PerVariant<Result(*) parameters> VEKS_TABLE_##first(name) = \
        VEKS_ADDRESSES_##first(name);                                            \
    }

#define VEKS_DEFINE_KERNEL(first, Result, name, parameters, ...) \
    VEKS_FROM_##first(VEKS_DEFINE_ONE, Result, name, parameters, __VA_ARGS__)
// clang-format on

namespace veks {

// The variant's kernel if it has one, else `body`, with the same arguments.
template <class Kernel>
auto run_kernel(const PerVariant<Kernel>& kernels, Variant v, const auto& body, auto... arguments) {
    if (const Kernel kernel = kernels[v]) return kernel(arguments...);
    return body(arguments...);
}

// For a routine that has a kernel in no variant.
inline constexpr struct NoKernel {
} no_kernel;

auto run_kernel(NoKernel, Variant, const auto& body, auto... arguments) { return body(arguments...); }

// An in-place kernel takes its vector once; any other, the source and the destination.
template <class Kernel, class S, class D, class... Rest>
auto call_kernel(Kernel kernel, const S* src, D* dst, int len, Rest... rest) {
    if constexpr (std::invocable<Kernel, D*, int, Rest...>) {
        return kernel(dst, len, rest...);
    } else {
        return kernel(src, dst, len, rest...);
    }
}

// What a call reports; one that returns nothing reports nothing.
inline int report_of(const auto& call) {
    if constexpr (std::is_void_v<decltype(call())>) {
        call();
        return 0;
    } else {
        return call();
    }
}

// A kernel that reports what it met (a zero divisor, a negative number) returns nonzero for it.
constexpr Status reported(int met, Status status) { return met ? status : Status::ok; }

}  // namespace veks
