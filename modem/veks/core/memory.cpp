#include "modem/veks/core/memory.h"

#include "modem/services/wrappers.h"
#include "modem/veks/core/walker.h"

namespace veks {
namespace {

constexpr int block_alignment = 32;

// The allocator's own pointer is kept just before the aligned block.
void** origin_of(void* block) { return static_cast<void**>(block) - 1; }

// Outputs of more than `streaming_bytes` are streamed.
template <i64 streaming_bytes, class T>
T* fill_elements(T value, T* dst, int len) {
    constexpr int block = 2 * sizeof(Register) / sizeof(T);
    const Constant<T> pattern(value);
    walk<sizeof(Register), streaming_bytes>(
        block, pattern.operand(), pattern.operand(), dst, len, [](T x, T) { return x; },
        [](Register x, Register) { return x; });
    return dst;
}

// a6 streams fills of this size or more.
constexpr i64 a6_streaming_fill_bytes = 20480;

// The kernel of the value's width, with its bits.
template <class T>
Status set(Variant v, T value, T* dst, int len) {
    VEKS_TRY(check(len, dst));
    const bool streamed = v == Variant::a6 && i64{len} * sizeof(T) >= a6_streaming_fill_bytes;
    const auto fill = [&](const auto& kernels, const auto& streaming_kernels, auto pattern) {
        (streamed ? streaming_kernels : kernels)[v](std::bit_cast<decltype(pattern)>(value),
                                                    reinterpret_cast<decltype(pattern)*>(dst), len);
    };
    if constexpr (sizeof(T) == 1) fill(kernels::ownsSet_8u, kernels::ownsSet_8u_A6, u8{});
    if constexpr (sizeof(T) == 2) fill(kernels::ownsSet_16u, kernels::ownsSet_16u_A6, u16{});
    if constexpr (sizeof(T) == 4) fill(kernels::ownsSet_32s, kernels::ownsSet_32s_A6, i32{});
    if constexpr (sizeof(T) == 8) fill(kernels::ownsSet_64s, kernels::ownsSet_64s_A6, i64{});
    if constexpr (sizeof(T) == 16) fill(kernels::ownsSet_64sc, kernels::ownsSet_64sc_A6, Vek64sc{});
    return Status::ok;
}

// Touches the first and last byte of each page, so that it is mapped, and asks for each of its lines in every cache.
void prefetch_pages(const u8* addr, int len) {
    constexpr int page_bytes = 4096, line_bytes = 32;
    for (int start = 0; start < len; start += page_bytes) {
        const int end = std::min(len, start + page_bytes);
        [[maybe_unused]] volatile u8 touched = addr[start];
        touched = addr[end - 1];
        for (int line = start; line < end; line += line_bytes) __builtin_prefetch(addr + line, 0, 3);
    }
}

template <class T>
Register reversed(Register x) {
    x = _mm_shuffle_epi32(x, sizeof(T) == 8 ? _MM_SHUFFLE(1, 0, 3, 2) : _MM_SHUFFLE(0, 1, 2, 3));
    if constexpr (sizeof(T) <= 2) x = swap_parts(x);
    if constexpr (sizeof(T) == 1) x = _mm_slli_epi16(x, 8) | _mm_srli_epi16(x, 8);
    return x;
}

// Works inwards from both ends, so the destination may be the source.
template <class T>
void flip_elements(Variant v, const T* src, T* dst, int len) {
    const auto moved = [=](T x) {
        if constexpr (std::same_as<T, double>) return v == Variant::a6 ? quieted(x) : x;  // through the x87 registers
        return x;
    };
    constexpr int step = sizeof(Register) / sizeof(T);
    const bool packed = std::same_as<T, double> ? has_hzb2(v) : has_hzb(v);
    int front = 0;
    for (int back = len - step; packed && front + step <= back; front += step, back -= step) {
        const Register first = load_register(src + front), last = load_register(src + back);
        store_register(dst + front, reversed<T>(last));
        store_register(dst + back, reversed<T>(first));
    }
    for (int back = len - 1 - front; front <= back; ++front, --back) {
        const T first = load(src + front);
        const T last = load(src + back);
        store(dst + front, moved(last));
        store(dst + back, moved(first));
    }
}

template <class T>
Status flip(Variant v, const T* src, T* dst, int len, const auto& kernel) {
    VEKS_TRY(check(len, src, dst));
    const auto body = [v](const T* from, T* to, int count) { flip_elements(v, from, to, count); };
    if constexpr (std::same_as<std::decay_t<decltype(kernel)>, NoKernel>) {
        body(src, dst, len);
    } else if constexpr (std::invocable<decltype(kernel[v]), T*, int>) {
        run_kernel(
            kernel, v, [&](T* both, int count) { body(both, both, count); }, dst, len);
    } else {
        run_kernel(kernel, v, body, src, dst, len);
    }
    return Status::ok;
}

}  // namespace

void* allocate_aligned(i64 count, std::size_t element_size) {
    constexpr i64 slack = block_alignment + sizeof(void*);
    const auto size = static_cast<i64>(element_size);
    if (count <= 0 || count > (highest<int> - slack) / size) return nullptr;
    void* const origin = k41::malloc(static_cast<u32>(count * size + slack));
    if (!origin) return nullptr;
    void* const block = align_up(static_cast<u8*>(origin) + sizeof origin, block_alignment);
    *origin_of(block) = origin;
    return block;
}

void release_aligned(void* block) {
    if (block) k41::free(*origin_of(block));
}

}  // namespace veks

// clang-format off
VEKS_ALLOCATION(VEKS_DEFINE_RETURNING)
VEKS_MEMORY_KERNELS(VEKS_DEFINE_KERNEL)
VEKS_MOVES(VEKS_DEFINE)
