#include "modem/veks/filter/sampling.h"

#include "modem/veks/core/memory.h"

namespace veks {
namespace {

Status check_sampling(const void* src, int src_len, void* dst, int* dst_len, int factor, VekSamplingPhase* phase) {
    VEKS_TRY(check(src_len, src, dst, dst_len, phase));
    if (factor <= 0) return Status::bad_sample_factor;
    return *phase >= 0 && *phase < factor ? Status::ok : Status::bad_sample_phase;
}

template <class T>
Status sample_up(const T* src, int src_len, T* dst, int* dst_len, int factor, VekSamplingPhase* phase) {
    VEKS_TRY(check_sampling(src, src_len, dst, dst_len, factor, phase));
    if (i64{src_len} * factor > highest<int>) return Status::bad_size;
    *dst_len = src_len * factor;
    if (factor == 1) return copy(src, dst, src_len);
    zero(dst, src_len * factor);
    for (int i = 0, to = *phase; i < src_len; ++i, to += factor) ownsCopy_8u(src + i, dst + to, sizeof(T));
    return Status::ok;
}

template <class T>
Status sample_down(const T* src, int src_len, T* dst, int* dst_len, int factor, VekSamplingPhase* phase) {
    VEKS_TRY(check_sampling(src, src_len, dst, dst_len, factor, phase));
    int kept = 0;
    i64 next = *phase;
    for (; next < src_len; next += factor) ownsCopy_8u(src + next, dst + kept++, sizeof(T));
    *dst_len = kept;
    *phase = static_cast<VekSamplingPhase>(next - src_len);
    return Status::ok;
}

}  // namespace
}  // namespace veks

VEKS_SAMPLING(VEKS_DEFINE)
