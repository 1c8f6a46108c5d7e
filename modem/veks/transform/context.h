// What the contexts of all transforms share: their kind, their normalisation, and the work buffer of a call.
#pragma once

#include <cmath>

#include "modem/veks/core/memory.h"

namespace veks {

enum class Direction { forward, inverse };

// Instantiates a function template whose one parameter is the direction.
#define VEKS_BOTH_DIRECTIONS(function)                                            \
    template decltype(function<Direction::forward>) function<Direction::forward>; \
    template decltype(function<Direction::inverse>) function<Direction::inverse>

enum class ContextKind : u32 {
    fft_16sc = 1,
    fft_split_16s = 2,
    fft_real_16s = 3,
    fft_32fc = 4,
    fft_split_32f = 5,
    fft_real_32f = 6,
    dft_16sc = 10,
    dft_split_16s = 11,
    dft_real_16s = 12,
    dft_32fc = 13,
    dft_split_32f = 14,
    dft_real_32f = 15,
    dft_out_of_order = 0x4C4D535C,
};

// A buffer size includes this much for rounding the caller's address up.
constexpr int buffer_alignment = 16;

struct TransformContext {
    ContextKind id;
    Variant variant;  // the tables are in its forms
    VekFftNormFlag flag;
    VekAlgHint hint;
    int bufSize;

    bool normalises(Direction d) const {
        const auto own = d == Direction::forward ? VekFftNormFlag::forward_by_n : VekFftNormFlag::inverse_by_n;
        return flag == own || flag == VekFftNormFlag::both_by_sqrt_n;
    }
};

struct FloatContext : TransformContext {
    float normFactor;

    float factor(Direction d) const { return normalises(d) ? normFactor : 1.0f; }

    void set_norm_factor(int len) {
        const double divisor = flag == VekFftNormFlag::both_by_sqrt_n ? std::sqrt(len) : len;
        normFactor = static_cast<float>(1 / Extended{divisor});
    }
};

constexpr Status check_flag(VekFftNormFlag flag) {
    using enum VekFftNormFlag;
    const bool known = flag == none || flag == forward_by_n || flag == inverse_by_n || flag == both_by_sqrt_n;
    return known ? Status::ok : Status::bad_fft_flag;
}

// Makes the record and has `build` fill it. On a failure nothing is left behind, and nothing stored.
template <class Context>
Status build_context(Owned<Context>& result, const TransformContext& head, const auto& build) {
    Owned<Context> ctx = create<Context>();
    VEKS_TRY(check_allocated(ctx));
    static_cast<TransformContext&>(*ctx) = head;
    VEKS_TRY(build(*ctx));
    result = std::move(ctx);
    return Status::ok;
}

// Each kind of record has its create_context(), which also makes the contexts that others nest.
template <class Context>
Status init_alloc(Variant v, ContextKind kind, Context** result, int size, VekFftNormFlag flag, VekAlgHint hint) {
    VEKS_TRY(check_pointers(result));
    Owned<Context> ctx;
    VEKS_TRY(create_context(ctx, TransformContext{kind, v, flag, hint, 0}, size));
    *result = ctx.release();
    return Status::ok;
}

Status check_context(const auto* ctx, ContextKind kind, const auto*... data) {
    VEKS_TRY(check_pointers(ctx));
    return ctx->id == kind ? check_pointers(data...) : Status::wrong_context;
}

template <class Context>
Status free_context(Context* ctx, ContextKind kind) {
    VEKS_TRY(check_context(ctx, kind));
    const Owned<Context> owned(ctx);
    return Status::ok;
}

Status get_buffer_size(const auto* ctx, ContextKind kind, int* size) {
    VEKS_TRY(check_pointers(size));
    VEKS_TRY(check_context(ctx, kind));
    *size = ctx->bufSize;
    return Status::ok;
}

// Calls `transform` with the caller's buffer aligned, or with one allocated for this call alone.
Status with_work_buffer(const TransformContext& ctx, u8* buffer, const auto& transform) {
    Owned<u8[]> own;
    if (!buffer && ctx.bufSize > 0) {
        own = allocate<u8>(ctx.bufSize);
        VEKS_TRY(check_allocated(own));
        buffer = own.get();
    }
    transform(align_up(buffer, buffer_alignment));
    return Status::ok;
}

// A public complex transform, around run(work). Split data have two arrays each way.
Status complex_transform(const auto* ctx, ContextKind kind, auto src, auto dst, u8* buffer, const auto& run) {
    if constexpr (std::is_pointer_v<decltype(src)>) {
        VEKS_TRY(check_context(ctx, kind, src, dst));
    } else {
        VEKS_TRY(check_context(ctx, kind, src.re, src.im, dst.re, dst.im));
    }
    return with_work_buffer(*ctx, buffer, run);
}

template <class To>
To* view_as(auto* data) {
    return reinterpret_cast<To*>(data);
}

// Normalisation is one pass over the finished result.
void veks_rbMpy1_32f(float factor, auto* data, std::ptrdiff_t count) {
    if (factor == 1) return;
    for (std::ptrdiff_t i = 0; i < count; ++i) data[i] = factor * data[i];
}

}  // namespace veks
