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

template <Norm kind, class Result>
void write_exact_norm(int len, Result* result, const auto*... sources) {
    store(result, static_cast<Result>(exact_norm<kind>(len, sources...)));
}

// The 16-bit kernels of each kind, of one vector or of the difference of two.
template <Norm kind, int sources>
constexpr const auto& exact_kernels() {
    if constexpr (sources == 1) {
        if constexpr (kind == Norm::Inf) return kernels::ownps_Norm_Inf_16s32s;
        if constexpr (kind == Norm::L1) return kernels::ownps_Norm_L1_16s32u;
        if constexpr (kind == Norm::L2) return kernels::ownps_Norm_L2_16s64s;
    } else {
        if constexpr (kind == Norm::Inf) return kernels::ownps_NormDiff_Inf_16s32s;
        if constexpr (kind == Norm::L1) return kernels::ownps_NormDiff_L1_16s32u;
        if constexpr (kind == Norm::L2) return kernels::ownps_NormDiff_L2_16s64s;
    }
}

// L1 in runs short enough for the kernel's 32 bits.
template <Norm kind>
i64 norm_by_kernels(Variant v, int len, const auto*... sources) {
    const auto kernel = exact_kernels<kind, sizeof...(sources)>()[v];
    if constexpr (kind == Norm::L1) {
        constexpr int longest_run = 65536;
        i64 total = 0;
        for (int first = 0; first < len; first += longest_run) {
            u32 run = 0;
            kernel((sources + first)..., std::min(longest_run, len - first), &run);
            total += run;
        }
        return total;
    } else {
        std::conditional_t<kind == Norm::Inf, i32, i64> result = 0;
        kernel(sources..., len, &result);
        return result;
    }
}

template <Norm kind, class Result, std::same_as<i16>... T>
Result norm_of(Variant v, int len, VekScaleFactor sf, NoKernel, const T*... sources) {
    const i64 exact = norm_by_kernels<kind>(v, len, sources...);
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

template <Norm kind>
using NormFold = std::conditional_t<kind == Norm::Inf, decltype(larger), decltype(plus)>;

// The packed kernels' sum, or largest term, before any root.
template <Norm kind, std::floating_point T>
void write_packed_norm(int len, T* result, const T* first, const auto*... others) {
    const Reduction terms(len, norm_terms<kind, T>(first, others...), NormFold<kind>{});
    *result = packed_norm<16 / sizeof(T)>(terms, before_boundary(first));
}

template <Norm kind, class Result, std::floating_point T, class... Others>
Result norm_of(Variant v, int len, VekScaleFactor, const auto& kernel, const T* first, const Others*... others) {
    const auto finished = [](auto x) { return static_cast<T>(kind == Norm::L2 ? std::sqrt(x) : x); };
    if (has_packed<T>(v)) {
        T result;
        kernel[v](first, others..., len, &result);
        return finished(result);
    }
    const NormFold<kind> fold;
    Reduction even_and_odd(len, norm_terms<kind, Extended>(first, others...), fold);
    even_and_odd.take_groups(2);
    even_and_odd.take_if_left(1);
    return finished(even_and_odd.halve(2));
}

// `kernel` serves the packed variants' floating-point norms; the 16-bit ones run the exact kernels.
template <Norm kind, class Result>
[[gnu::noinline]] Status norm(Variant v, int len, Result* result, VekScaleFactor sf, const auto& kernel,
                              const auto*... sources) {
    VEKS_TRY(check(len, result, sources...));
    *result = norm_of<kind, Result>(v, len, sf, kernel, sources...);
    return Status::ok;
}

}  // namespace
}  // namespace veks

// clang-format off
VEKS_NORM_KERNELS(VEKS_DEFINE_KERNEL)
VEKS_NORMS(VEKS_DEFINE)
