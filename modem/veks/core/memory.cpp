#include "modem/veks/core/memory.h"

#include "modem/kernel/services/wrappers.h"
#include "modem/veks/core/walker.h"

namespace veks {
namespace {

constexpr int block_alignment = 32;

// The allocator's own pointer is kept just before the aligned block.
void** origin_of(void* block) { return static_cast<void**>(block) - 1; }

template <class T>
Status set(T value, T* dst, int len) {
    VEKS_TRY(check(len, dst));
    constexpr int block = 2 * sizeof(Register) / sizeof(T);
    const Constant<T> pattern(value);
    walk<sizeof(Register)>(
        block, pattern.operand(), pattern.operand(), dst, len, [](T x, T) { return x; },
        [](Register x, Register) { return x; });
    return Status::ok;
}

template <class T>
Status flip(Variant v, const T* src, T* dst, int len) {
    VEKS_TRY(check(len, src, dst));
    const auto moved = [v](T x) {
        if constexpr (std::same_as<T, double>) return v == Variant::a6 ? quieted(x) : x;  // through the x87 registers
        return x;
    };
    for (int front = 0, back = len - 1; front <= back; ++front, --back) {
        const T first = load(src + front);
        const T last = load(src + back);
        store(dst + front, moved(last));
        store(dst + back, moved(first));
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
VEKS_MOVES(VEKS_DEFINE)
