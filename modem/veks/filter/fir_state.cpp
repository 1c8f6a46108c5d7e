// Building a FIR state, and access to its taps and its history.
#include "modem/veks/filter/fir_state.h"

#include "modem/veks/core/memory.h"
#include "modem/veks/core/scaling.h"
#include "modem/veks/filter/fir.h"

namespace veks {
namespace {

constexpr int state_alignment = alignof(VekFirState);
constexpr int header_bytes = 80;
static_assert(sizeof(VekFirState) <= header_bytes);

// ---- Sizes. Callers size their buffers by these, so each variant keeps its own; the one layout fits in all. ----

constexpr i64 aligned(i64 bytes) { return round_up(bytes, state_alignment); }

i64 single_rate_bytes(Variant v, bool complex, i64 n) {
    constexpr int work_bytes = 16384;
    if (complex) return aligned(8 * n) + aligned(12 * n + 16) + (has_hzb(v) ? 16 * n : 0) + work_bytes;
    if (has_hzb2(v)) return aligned(4 * n) + aligned(4 * n + 8) + 10 * round_up(n + 4, 8) + work_bytes;
    return aligned(4 * n) + aligned(6 * n + 8) + aligned(8 * n) + work_bytes;
}

i64 multi_rate_bytes(Variant v, bool complex, const FirShape& shape) {
    const i64 n = shape.taps, up = shape.up, down = shape.down, history = shape.history();
    const i64 line = history + (history / (4 * down) + 1) * 4 * down + 2;
    i64 span = round_up(n + 3 * down, shape.up);
    if (has_hzb(v)) span = std::max(span, up * round_up(history, complex ? 2 : 4));
    const i64 tables = 16 * up + 16 + 32 * span;
    if (complex) return tables + aligned(8 * n) + aligned(4 * line) + (has_hzb(v) ? 32 : 16) * span;
    return tables + aligned(4 * n) + aligned(2 * line) + aligned(8 * span);
}

template <class Sample>
i64 state_bytes(Variant v, const FirShape& shape) {
    constexpr bool complex = ComplexElement<Sample>;
    return header_bytes +
           (shape.multi_rate ? multi_rate_bytes(v, complex, shape) : single_rate_bytes(v, complex, shape.taps));
}

Status check_sizes(const FirShape& shape) {
    if (shape.taps <= 0) return Status::bad_fir_length;
    return shape.up > 0 && shape.down > 0 ? Status::ok : Status::bad_fir_factor;
}

Status check_shape(const FirShape& shape) {
    VEKS_TRY(check_sizes(shape));
    const auto within = [](int phase, int factor) { return phase >= 0 && phase < factor; };
    return within(shape.up_phase, shape.up) && within(shape.down_phase, shape.down) ? Status::ok
                                                                                    : Status::bad_fir_phase;
}

template <class Sample, class Tap>
Status state_size(Variant v, const FirShape& shape, int* size) {
    VEKS_TRY(check_pointers(size));
    VEKS_TRY(check_sizes(shape));
    const bool converts = shape.multi_rate && std::floating_point<Part<Tap>>;
    const i64 conversion_bytes = converts ? i64{shape.taps} * int{sizeof(Tap)} + state_alignment : 0;
    return report_size(state_bytes<Sample>(v, shape) + state_alignment + conversion_bytes, size);
}

// ---- Taps ----

constexpr u32 largest_tap = 32766;

// Each of these brings `count` parts to 16 bits with one exponent, and returns it.
template <std::integral T>
int narrow_taps(const T* taps, i16* dst, int count) {
    u32 peak = 0;
    for (int i = 0; i < count; ++i) peak = std::max(peak, static_cast<u32>(std::abs(i64{taps[i]})));
    int shift = 0;
    while (peak >> shift > largest_tap) ++shift;
    for (int i = 0; i < count; ++i) dst[i] = static_cast<i16>(taps[i] >> shift);
    return shift;
}

int scale32fTaps32s(const float* taps, i16* dst, int count) {
    constexpr double limit = highest<i16>;
    double peak = 0;
    for (int i = 0; i < count; ++i) {
        if (std::isfinite(taps[i])) peak = std::max<double>(peak, std::fabs(taps[i]));
    }
    int exponent = 0;
    for (; peak != 0 && 2 * peak < limit; peak *= 2) --exponent;
    for (; peak > limit; peak /= 2) ++exponent;
    const double multiplier = scale_multiplier<double>(exponent);
    for (int i = 0; i < count; ++i) {
        const double tap = std::isnan(taps[i]) ? 0 : std::clamp(taps[i] * multiplier, -limit, limit);
        dst[i] = round_away<i16>(Variant::px, tap);
    }
    return exponent;
}

template <class Sample>
void arrange_rows(VekFirState& state) {
    const FirShape& shape = state.shape;
    for (int output = 0; output < shape.up; ++output) {
        // The output's time, at the raised rate, from the iteration's first input sample.
        const i64 time = i64{output} * shape.down + shape.down_phase - shape.up_phase;
        const int newest = time < 0 ? -1 : static_cast<int>(time / shape.up);
        state.newest()[output] = newest;
        Sample* const row = state.row<Sample>(output);
        for (int i = 0; i < state.row_length; ++i) {
            const i64 index = time - i64{newest - (state.row_length - 1 - i)} * shape.up;
            const Sample tap = index < shape.taps ? state.taps<Sample>()[index] : Sample{};
            if constexpr (ComplexElement<Sample>) {
                row[i] = {tap.re, static_cast<i16>(-tap.im)};
                row[state.row_length + i] = {tap.im, tap.re};
            } else {
                row[i] = tap;
            }
        }
    }
}

template <class Sample, class Tap>
Status set_taps(VekFirState* state, const Tap* taps, int exponent) {
    VEKS_TRY(check_pointers(state, taps));
    VEKS_TRY(state->check_kind<Sample>());
    const auto* const parts = reinterpret_cast<const Part<Tap>*>(taps);
    i16* const stored = state->taps<i16>();
    const int count = state->shape.taps * part_count<Sample>;
    i64 total = exponent;
    if constexpr (std::floating_point<Part<Tap>>) {
        total += scale32fTaps32s(parts, stored, count);
        if (state->shape.multi_rate) total += narrow_taps(stored, stored, count);  // 32767 is halved once more
    } else {
        total += narrow_taps(parts, stored, count);
    }
    state->exponent = saturate<int>(total);
    arrange_rows<Sample>(*state);
    return Status::ok;
}

template <class Sample, class Tap>
Status get_taps(const VekFirState* state, Tap* taps, int* exponent) {
    VEKS_TRY(check_pointers(state, taps, exponent));
    VEKS_TRY(state->check_kind<Sample>());
    std::transform(state->taps<Sample>(), state->taps<Sample>() + state->shape.taps, taps, parts_as<Part<Tap>, Sample>);
    *exponent = state->exponent;
    return Status::ok;
}

template <class Sample, class FloatTap>
Status get_taps(const VekFirState* state, FloatTap* taps) {
    int exponent = 0;
    VEKS_TRY(get_taps<Sample>(state, taps, &exponent));
    const auto scaled = [=](float part) { return std::ldexp(part, exponent); };
    for (int i = 0; i < state->shape.taps; ++i) taps[i] = map_parts(taps[i], scaled);
    return Status::ok;
}

// ---- History ----

template <class Sample>
Status set_delay_line(VekFirState* state, const Sample* newest_first) {
    VEKS_TRY(check_pointers(state));
    VEKS_TRY(state->check_kind<Sample>());
    const int history = state->shape.history();
    state->position = state->row_length;
    Sample* const end = std::fill_n(state->line<Sample>(), state->position, Sample{});
    if (newest_first) std::reverse_copy(newest_first, newest_first + history, end - history);
    return Status::ok;
}

template <class Sample>
Status get_delay_line(const VekFirState* state, Sample* newest_first) {
    VEKS_TRY(check_pointers(state, newest_first));
    VEKS_TRY(state->check_kind<Sample>());
    const Sample* const end = state->line<Sample>() + state->position;
    std::reverse_copy(end - state->shape.history(), end, newest_first);
    return Status::ok;
}

// ---- Construction ----

template <class Sample>
VekFirState* lay_out(void* block, int bytes, const FirShape& shape) {
    constexpr int size = sizeof(Sample);
    constexpr int cache_friendly_run = 512;  // samples appended between two slides, where the block has room

    VekFirState& state = *std::construct_at(static_cast<VekFirState*>(block));
    state.kind = fir_kind<Sample>(shape.multi_rate);
    state.shape = shape;
    state.row_length = static_cast<int>(round_up(shape.history(), sizeof(Register) / size));
    state.rows_offset = header_bytes;
    state.newest_offset = state.rows_offset + shape.up * state.row_length * part_count<Sample> * size;
    state.taps_offset = state.newest_offset + shape.up * int{sizeof(int)};
    state.line_offset = state.taps_offset + shape.taps * size;
    const int room = (bytes - state.line_offset) / size;
    state.line_length = std::min(room, state.row_length + std::max(shape.down, cache_friendly_run));
    return &state;
}

template <class Sample, class Tap>
Status init(Variant v, VekFirState** state, const FirShape& shape, const Tap* taps, int exponent, const Sample* line,
            u8* buffer) {
    VEKS_TRY(check_pointers(state, taps, buffer));
    VEKS_TRY(check_shape(shape));
    int bytes = 0;
    VEKS_TRY(report_size(state_bytes<Sample>(v, shape), &bytes));
    *state = lay_out<Sample>(align_up(buffer, state_alignment), bytes, shape);
    set_taps<Sample>(*state, taps, exponent);
    return set_delay_line(*state, line);
}

template <class Sample, class Tap>
Status init_alloc(Variant v, VekFirState** state, const FirShape& shape, const Tap* taps, int exponent,
                  const Sample* line) {
    const bool sizes_first = shape.multi_rate && std::floating_point<Part<Tap>>;
    VEKS_TRY(sizes_first ? check_sizes(shape) : Status::ok);
    VEKS_TRY(check_pointers(state, taps));
    VEKS_TRY(check_shape(shape));
    Owned<u8[]> block = allocate<u8>(state_bytes<Sample>(v, shape));
    VEKS_TRY(check_allocated(block));
    init(v, state, shape, taps, exponent, line, block.release());
    (*state)->allocated = true;
    return Status::ok;
}

template <class Sample>
Status release(VekFirState* state) {
    VEKS_TRY(check_pointers(state));
    VEKS_TRY(state->check_kind<Sample>());
    if (state->allocated) release_aligned(state);
    return Status::ok;
}

}  // namespace
}  // namespace veks

VEKS_FIR_STATES(VEKS_DEFINE)
