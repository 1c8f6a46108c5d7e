#include "modem/veks/filter/sampling.h"

#include "modem/veks/core/memory.h"

namespace veks {
namespace {

// An element's bits.
template <int bytes>
using Word = std::conditional_t<bytes == 2, u16,
                                std::conditional_t<bytes == 4, u32, std::conditional_t<bytes == 8, u64, Vek64sc>>>;

// The w7 kernels go by the length of the input from here on.
constexpr int least_len_for_kernel = 48;
// Up-sampling zeroes this many inputs' outputs at a time, then places the inputs among them.
constexpr int inputs_per_piece = 4096;

template <class W>
void sample_up_elements(const W* src, int n, W* dst, int outputs, int step, int phase) {
    ownsZero_8u(dst, outputs * sizeof(W));
    for (int i = 0; i < n; ++i) ownsCopy_8u(src + i, dst + i64{i} * step + phase, sizeof(W));
}

template <class W>
void sample_down_elements(const W* src, int src_len, W* dst, int* dst_len, int factor, VekSamplingPhase* phase) {
    int kept = 0;
    i64 next = *phase;
    for (; next < src_len; next += factor) ownsCopy_8u(src + next, dst + kept++, sizeof(W));
    *dst_len = kept;
    *phase = static_cast<VekSamplingPhase>(next - src_len);
}

Status check_sampling(const void* src, int src_len, void* dst, int* dst_len, int factor, VekSamplingPhase* phase) {
    VEKS_TRY(check(src_len, src, dst, dst_len, phase));
    if (factor <= 0) return Status::bad_sample_factor;
    return *phase >= 0 && *phase < factor ? Status::ok : Status::bad_sample_phase;
}

template <class W>
void w7_sample_up(const W* src, int n, W* dst, int factor, int phase) {
    constexpr int size = sizeof(W);
    if constexpr (size == 4) {
        if (factor == 2) return w7_ownsSampleUp32f_2_W7(src, n, dst, phase);
        for (int first = 0; first < n; first += inputs_per_piece) {
            const int count = std::min(inputs_per_piece, n - first);
            w7_ownsSampleUp32f_W7(src + first, count, dst + i64{first} * factor, count * factor, size * factor, phase);
        }
    } else if constexpr (size == 8) {
        if (factor == 2) return w7_ownsSampleUp32fc_2_W7(src, n, dst, phase);
        w7_ownsSampleUp32fc_W7(src, n, dst, size * factor, size * phase);
    } else if constexpr (size == 16) {
        if (factor == 2) return w7_ownsSampleUp64fc_2_W7(src, n, dst, phase);
        sample_up_elements(src, n, dst, n * factor, factor, phase);
    } else {
        sample_up_elements(src, n, dst, n * factor, factor, phase);
    }
}

template <class W>
void w7_sample_down(const W* src, int src_len, W* dst, int* dst_len, int factor, VekSamplingPhase* phase) {
    const auto run = [&](auto general, auto by_two) {
        if (factor == 2) return by_two(src, src_len, dst, dst_len, phase);
        if (src_len < least_len_for_kernel) return sample_down_elements(src, src_len, dst, dst_len, factor, phase);
        general(src, src_len, dst, dst_len, factor, phase);
    };
    if constexpr (sizeof(W) == 4) {
        run(w7_ownsSampleDown32f_W7, w7_ownsSampleDown32f_2_W7);
    } else if constexpr (sizeof(W) == 8) {
        run(w7_ownsSampleDown64f_W7, w7_ownsSampleDown64f_2_W7);
    } else if constexpr (sizeof(W) == 16) {
        run(w7_ownsSampleDown64fc_W7, w7_ownsSampleDown64fc_2_W7);
    } else {
        sample_down_elements(src, src_len, dst, dst_len, factor, phase);
    }
}

template <class T>
Status sample_up(Variant v, const T* src, int src_len, T* dst, int* dst_len, int factor, VekSamplingPhase* phase) {
    VEKS_TRY(check_sampling(src, src_len, dst, dst_len, factor, phase));
    if (i64{src_len} * factor > highest<int>) return Status::bad_size;
    *dst_len = src_len * factor;
    if (factor == 1) return copy(src, dst, src_len);
    using W = Word<sizeof(T)>;
    const auto* from = reinterpret_cast<const W*>(src);
    auto* to = reinterpret_cast<W*>(dst);
    if (v == Variant::w7) return w7_sample_up(from, src_len, to, factor, *phase), Status::ok;
    sample_up_elements(from, src_len, to, src_len * factor, factor, *phase);
    return Status::ok;
}

template <class T>
Status sample_down(Variant v, const T* src, int src_len, T* dst, int* dst_len, int factor, VekSamplingPhase* phase) {
    VEKS_TRY(check_sampling(src, src_len, dst, dst_len, factor, phase));
    if (factor == 1) {
        copy(src, dst, src_len);
        *dst_len = src_len;
        return Status::ok;
    }
    using W = Word<sizeof(T)>;
    const auto* from = reinterpret_cast<const W*>(src);
    auto* to = reinterpret_cast<W*>(dst);
    if (v == Variant::w7) return w7_sample_down(from, src_len, to, dst_len, factor, phase), Status::ok;
    sample_down_elements(from, src_len, to, dst_len, factor, phase);
    return Status::ok;
}

}  // namespace
}  // namespace veks

VEKS_SAMPLING_KERNELS(VEKS_DEFINE_KERNEL)
VEKS_SAMPLING(VEKS_DEFINE)
