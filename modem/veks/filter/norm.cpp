// `sources` is one vector, or the two whose difference is meant.
#include "modem/veks/filter/norm.h"

#include "modem/veks/core/scaling.h"
#include "modem/veks/filter/reduction.h"

namespace veks {
namespace {

enum class Norm { Inf, L1, L2 };

// What element i adds to the norm, computed in the type Wide.
template <Norm kind, class Wide>
auto norm_terms(const auto*... sources) {
    return [=](std::ptrdiff_t i) -> Wide {
        const Wide x = (... - static_cast<Wide>(load(sources + i)));
        return kind == Norm::L2 ? x * x : std::abs(x);
    };
}

// Before any root is taken.
template <Norm kind>
[[gnu::noinline]] i64 exact_norm(int len, const auto*... sources) {
    const auto magnitude = norm_terms<Norm::L1, i32>(sources...);
    if (kind == Norm::L1) return exact_sum(len, magnitude);
    i32 peak = 0;
    i64 squares = 0;
    for (int i = 0; i < len; ++i) {
        if (kind == Norm::Inf) peak = std::max(peak, magnitude(i));
        if (kind == Norm::L2) squares += static_cast<u32>(magnitude(i) * magnitude(i));
    }
    return kind == Norm::Inf ? peak : squares;
}

template <Norm kind, class Result, std::same_as<i16>... T>
Result norm_of(Variant v, int len, VekScaleFactor sf, const T*... sources) {
    const i64 exact = exact_norm<kind>(len, sources...);
    if constexpr (kind != Norm::L2 && std::integral<Result>) {
        return sf > 0 ? saturate<i32>(exact >> std::min(sf, 63)) : scale<i32>(exact, sf);
    }
    Extended value = exact;
    if (kind == Norm::L2) value = has_hzb2(v) ? std::sqrt(static_cast<double>(exact)) : std::sqrt(value);
    if constexpr (std::integral<Result>)
        return truncate<i32>(v, value * scale_multiplier<double>(sf));
    else
        return static_cast<float>(value);
}

// Two registers of `width` lanes, after a head that brings the first source to a boundary.
template <int width>
auto packed_norm(auto terms, int head) {
    if (head < terms.left()) {
        if (head & 2) terms.take(2);
        if (head & 1) terms.take(1);
    }
    terms.take_groups(2 * width);
    for (int rest = width; rest > 0; rest /= 2) terms.take_if_left(rest);
    return terms.halve(2 * width);
}

template <Norm kind, class Result, std::floating_point T, class... Others>
Result norm_of(Variant v, int len, VekScaleFactor, const T* first, const Others*... others) {
    const std::conditional_t<kind == Norm::Inf, decltype(larger), decltype(plus)> fold;
    const auto finished = [](auto x) { return static_cast<T>(kind == Norm::L2 ? std::sqrt(x) : x); };
    if (has_packed<T>(v)) {
        const Reduction terms(len, norm_terms<kind, T>(first, others...), fold);
        return finished(packed_norm<16 / sizeof(T)>(terms, before_boundary(first)));
    }
    Reduction even_and_odd(len, norm_terms<kind, Extended>(first, others...), fold);
    even_and_odd.take_groups(2);
    even_and_odd.take_if_left(1);
    return finished(even_and_odd.halve(2));
}

template <Norm kind, class Result>
[[gnu::noinline]] Status norm(Variant v, int len, Result* result, VekScaleFactor sf, const auto*... sources) {
    VEKS_TRY(check(len, result, sources...));
    *result = norm_of<kind, Result>(v, len, sf, sources...);
    return Status::ok;
}

}  // namespace
}  // namespace veks

// clang-format off
VEKS_NORMS(VEKS_DEFINE)
VEKS_NORM_KERNELS(VEKS_DEFINE_RETURNING)
