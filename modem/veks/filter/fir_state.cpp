// Building a FIR state, and access to its taps and its history.
//
// Each variant's layout is one ordered list of regions, which both the size query and the placement read.
#include "modem/veks/filter/fir_state.h"

#include <array>
#include <initializer_list>

#include "modem/veks/core/memory.h"
#include "modem/veks/core/scaling.h"
#include "modem/veks/filter/fir.h"

namespace veks {
namespace {

constexpr int state_alignment = alignof(VekFirState);
constexpr int header_bytes = sizeof(VekFirState);
constexpr int work_bytes = int{sizeof(Vek16sc)} * fir_work_samples;

constexpr i64 aligned(i64 bytes) { return round_up(bytes, state_alignment); }

constexpr i64 floor_div(i64 a, i64 b) { return a >= 0 ? a / b : -((b - 1 - a) / b); }
constexpr i64 ceil_div(i64 a, i64 b) { return -floor_div(-a, b); }

// The 16-bit tap rows of a real w7 filter: n + 4 .. n + 11, a whole number of registers, so that row 3 still holds
// all the taps after its four zeros.
constexpr i64 w7_row_length(i64 taps) { return (taps + 11) / 8 * 8; }

// The sizes of a multi-rate filter.
struct Polyphase {
    i64 history;  // the samples that one output can reach
    i64 span;     // the most samples a block copies behind the history: whole cycles, more than the history
    i64 row;      // coefficients per output: in a6 and w7 padded to whole packed multiply-adds
    i64 width;    // of the tables built beside the coefficients, from which they take their room

    Polyphase(Variant v, bool complex, const FirShape& shape)
        : history(shape.history()),
          span((history / (4 * shape.down) + 1) * 4 * shape.down),
          row(has_hzb(v) ? round_up(history, complex ? 2 : 4) : history),
          width(round_up(i64{shape.taps} + 3 * i64{shape.down}, shape.up)) {
        if (has_hzb(v)) width = std::max(width, shape.up * row);
    }

    i64 line() const { return history + span + 2; }
};

// ---- Layouts ----

enum class Region { wide_taps, line, narrow_taps, starts, work, scratch };

// The header word that holds each region's offset; the multi-rate scratch, where a build might keep its index
// tables, has none, and this build needs none.
constexpr u32 VekFirState::*offset_of(Region region) {
    switch (region) {
    case Region::wide_taps: return &VekFirState::wide_taps_offset;
    case Region::line: return &VekFirState::line_offset;
    case Region::narrow_taps: return &VekFirState::narrow_taps_offset;
    case Region::starts: return &VekFirState::starts_offset;
    case Region::work: return &VekFirState::work_offset;
    case Region::scratch: return nullptr;
    }
    return nullptr;
}

struct Extent {
    Region region;
    i64 bytes;
};

// The regions after the header, in memory order.
class Layout {
public:
    Layout(Variant v, bool complex, const FirShape& shape) {
        const i64 n = shape.taps, sample = complex ? 4 : 2;
        if (shape.multi_rate) {
            const Polyphase poly(v, complex, shape);
            const i64 starts = 16 * i64{shape.up} + 16, scratch = 32 * poly.width;
            if (!complex) {
                add({{Region::starts, starts},
                     {Region::wide_taps, aligned(4 * n)},
                     {Region::narrow_taps, aligned(8 * poly.width)},
                     {Region::line, aligned(sample * poly.line())},
                     {Region::scratch, scratch}});
            } else {
                add({{Region::wide_taps, aligned(8 * n)},
                     {Region::line, aligned(sample * poly.line())},
                     {Region::narrow_taps, (has_hzb(v) ? 32 : 16) * poly.width},
                     {Region::starts, starts},
                     {Region::scratch, scratch}});
            }
        } else if (complex) {
            add({{Region::wide_taps, aligned(8 * n)}, {Region::line, aligned(12 * n + 16)}});
            if (has_hzb(v)) add({{Region::narrow_taps, 16 * n}});
            add({{Region::work, work_bytes}});
        } else if (has_hzb2(v)) {
            const i64 m = w7_row_length(n);
            add({{Region::wide_taps, aligned(4 * n)},
                 {Region::line, aligned(4 * n + 2 * m + 8)},
                 {Region::narrow_taps, 8 * m},
                 {Region::work, work_bytes}});
        } else {
            add({{Region::wide_taps, aligned(4 * n)},
                 {Region::line, aligned(6 * n + 8)},
                 {Region::narrow_taps, aligned(8 * n)},
                 {Region::work, work_bytes}});
        }
    }

    i64 bytes() const {
        i64 total = header_bytes;
        for (int i = 0; i < count_; ++i) total += extents_[i].bytes;
        return total;
    }

    void place(VekFirState& state) const {
        i64 offset = header_bytes;
        for (int i = 0; i < count_; ++i) {
            if (const auto field = offset_of(extents_[i].region)) state.*field = static_cast<u32>(offset);
            offset += extents_[i].bytes;
        }
        // The complex px and m6 filters make their 16-bit taps as they go.
        if (!has(Region::narrow_taps)) state.narrow_taps_offset = state.work_offset;
    }

private:
    void add(std::initializer_list<Extent> extents) {
        for (const Extent& extent : extents) extents_[count_++] = extent;
    }

    bool has(Region region) const {
        return std::any_of(extents_.begin(), extents_.begin() + count_, [&](Extent e) { return e.region == region; });
    }

    std::array<Extent, 5> extents_{};
    int count_ = 0;
};

template <class Sample>
i64 state_bytes(Variant v, const FirShape& shape) {
    return Layout(v, ComplexElement<Sample>, shape).bytes();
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
    // A multi-rate state from float taps is reported with room to convert them, as callers expect; they are in fact
    // converted straight into the state's own taps.
    const bool converts = shape.multi_rate && std::floating_point<Part<Tap>>;
    const i64 conversion_bytes = converts ? i64{shape.taps} * int{sizeof(Tap)} + state_alignment : 0;
    return report_size(state_bytes<Sample>(v, shape) + state_alignment + conversion_bytes, size);
}

// ---- Taps ----

constexpr u32 largest_tap = 32766;

// Each of these brings `count` parts to 16 bits with one exponent, in the same order, and returns the exponent.
template <std::integral T>
int narrow_taps(const T* taps, i32* dst, int count) {
    u32 peak = 0;
    for (int i = 0; i < count; ++i) peak = std::max(peak, static_cast<u32>(std::abs(i64{taps[i]})));
    int shift = 0;
    while (peak >> shift > largest_tap) ++shift;
    for (int i = 0; i < count; ++i) dst[i] = taps[i] >> shift;
    return shift;
}

int scale32fTaps32s(const float* taps, i32* dst, int count) {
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

// Every stored tap fits 16 bits.
constexpr i16 narrow(i32 tap) { return static_cast<i16>(tap); }

template <class Sample>
void arrange_single_rate(Variant v, const VekFirState& state) {
    const int n = state.taps;
    const auto* const wide = state.wide_taps<Sample>();
    if constexpr (ComplexElement<Sample>) {
        if (!has_hzb(v)) return;
        auto* const pairs = reinterpret_cast<Vek16sc*>(state.narrow_taps());
        for (int i = 0; i < n; ++i) {
            pairs[i] = {narrow(wide[i].re), narrow(-wide[i].im)};
            pairs[n + i] = {narrow(wide[i].im), narrow(wide[i].re)};
        }
    } else if (has_hzb2(v)) {
        const int m = state.stride;
        std::fill_n(state.narrow_taps(), 4 * m, i16{0});
        for (int row = 0; row < 4; ++row)
            std::transform(wide, wide + n, state.narrow_taps() + row * (m + 1) + 1, narrow);
    } else {
        std::transform(wide, wide + n, state.narrow_taps(), narrow);
    }
}

// For each output of a cycle, the first sample that a tap reaches and the coefficient of each sample from there.
template <class Sample>
void arrange_multi_rate(Variant v, const VekFirState& state) {
    constexpr int parts = part_count<Sample>;
    const i64 n = state.taps, up = state.up, down = state.down, cycle = 4 * up;
    const i64 history = state.history / parts;
    const i64 row = has_hzb(v) ? state.stride / i64{sizeof(Sample)} : history;
    const auto* const wide = state.wide_taps<Sample>();
    auto* const coefficients = reinterpret_cast<Sample*>(state.narrow_taps());
    std::fill_n(coefficients, (has_hzb(v) ? parts : 1) * cycle * row, Sample{});

    const auto put = [&](i64 output, i64 j, WithParts<Sample, i32> tap) {
        if (!has_hzb(v)) {
            // Interleaved by the four outputs of a group, which then share each load of their windows' samples.
            coefficients[4 * (output / 4 * history + j) + output % 4] = parts_as<i16>(tap);
        } else if constexpr (ComplexElement<Sample>) {
            coefficients[output * row + j] = {narrow(tap.re), narrow(-tap.im)};
            coefficients[(cycle + output) * row + j] = {narrow(tap.im), narrow(tap.re)};
        } else {
            coefficients[output * row + j] = narrow(tap);
        }
    };
    // In a6 and w7 the kernels walk one pointer from window to window, by steps in bytes.
    const i64 step_unit = has_hzb(v) ? sizeof(Sample) : 0;
    const auto record = [&](i64 output, i64 start, i64 previous) {
        state.starts()[output] = static_cast<i32>(has_hzb(v) ? step_unit * (start - previous) : start);
    };

    i64 previous = 0;
    for (i64 output = 0; output < cycle; ++output) {
        // The output's time at the raised rate, from the cycle's first input sample.
        const i64 time = output * down + state.down_phase - state.up_phase;
        const i64 oldest = ceil_div(time - n + 1, up), newest = floor_div(time, up);
        for (i64 j = 0; j <= newest - oldest; ++j) put(output, j, wide[n - 1 - (time - (oldest + j) * up)]);
        // The line's start is the oldest sample of the history. An output that no tap reaches keeps the window
        // of the output before it.
        const i64 start = oldest <= newest || output == 0 ? history + oldest : previous;
        record(output, start, previous);
        previous = start;
    }
    record(cycle, 4 * down, has_hzb(v) ? previous : 0);
}

template <class Sample>
void arrange(Variant v, const VekFirState& state) {
    if (state.multi_rate())
        arrange_multi_rate<Sample>(v, state);
    else
        arrange_single_rate<Sample>(v, state);
}

// Stores the taps reversed, with the exponent that the filter's gain keeps, and arranges their 16-bit copies.
template <class Sample, class Tap>
void store_taps(Variant v, VekFirState& state, const Tap* taps, int exponent) {
    const auto* const parts = reinterpret_cast<const Part<Tap>*>(taps);
    auto* const wide = state.wide_taps<Sample>();
    i32* const stored = reinterpret_cast<i32*>(wide);
    const int count = state.taps * part_count<Sample>;
    i64 total = exponent;
    if constexpr (std::floating_point<Part<Tap>>) {
        total += scale32fTaps32s(parts, stored, count);
        if (state.multi_rate()) total += narrow_taps(stored, stored, count);  // 32767 is halved once more
    } else {
        total += narrow_taps(parts, stored, count);
    }
    std::reverse(wide, wide + state.taps);
    state.exponent = saturate<int>(total);
    arrange<Sample>(v, state);
}

template <class Sample, class Tap>
Status set_taps(Variant v, VekFirState* state, const Tap* taps, int exponent) {
    VEKS_TRY(check_pointers(state, taps));
    VEKS_TRY(state->check_kind<Sample>());
    store_taps<Sample>(v, *state, taps, exponent);
    return Status::ok;
}

template <class Sample, class Tap>
Status get_taps(const VekFirState* state, Tap* taps, int* exponent) {
    VEKS_TRY(check_pointers(state, taps, exponent));
    VEKS_TRY(state->check_kind<Sample>());
    std::reverse_copy(state->wide_taps<Sample>(), state->wide_taps<Sample>() + state->taps, taps);
    *exponent = state->exponent;
    return Status::ok;
}

template <class Sample, class FloatTap>
Status get_taps(const VekFirState* state, FloatTap* taps) {
    VEKS_TRY(check_pointers(state, taps));
    VEKS_TRY(state->check_kind<Sample>());
    const int exponent = state->exponent;
    const auto* const wide = state->wide_taps<Sample>();
    const auto scaled = [=](i32 part) { return std::ldexp(static_cast<float>(part), exponent); };
    for (int i = 0; i < state->taps; ++i) taps[i] = map_parts(wide[state->taps - 1 - i], scaled);
    return Status::ok;
}

// ---- History ----

// The samples that the caller's delay line holds: a multi-rate line keeps them at its start, a single-rate one at
// its position.
template <class Sample>
int history_of(const VekFirState& state) {
    return state.multi_rate() ? state.history / part_count<Sample> : state.taps;
}

template <class Sample>
Status set_delay_line(VekFirState* state, const Sample* newest_first) {
    VEKS_TRY(check_pointers(state));
    VEKS_TRY(state->check_kind<Sample>());
    const int history = history_of<Sample>(*state);
    if (!state->multi_rate()) state->position = 0;
    if (newest_first)
        std::reverse_copy(newest_first, newest_first + history, state->line<Sample>());
    else
        std::fill_n(state->line<Sample>(), history, Sample{});
    return Status::ok;
}

template <class Sample>
Status get_delay_line(const VekFirState* state, Sample* newest_first) {
    VEKS_TRY(check_pointers(state, newest_first));
    VEKS_TRY(state->check_kind<Sample>());
    const int history = history_of<Sample>(*state);
    const Sample* const oldest = state->line<Sample>() + (state->multi_rate() ? 0 : state->position);
    std::reverse_copy(oldest, oldest + history, newest_first);
    return Status::ok;
}

// ---- Construction ----

template <class Sample>
VekFirState* lay_out(Variant v, void* block, const FirShape& shape) {
    constexpr int parts = part_count<Sample>;
    VekFirState& state = *std::construct_at(static_cast<VekFirState*>(block));
    Layout(v, ComplexElement<Sample>, shape).place(state);
    state.kind = fir_kind<Sample>(shape.multi_rate);
    state.taps = shape.taps;
    const i64 real_copy_limit = round_up(shape.taps, 4) + 1;
    if (shape.multi_rate) {
        const Polyphase poly(v, ComplexElement<Sample>, shape);
        const i64 first_pass = shape.up * ceil_div(poly.history, shape.down);
        state.up = shape.up;
        state.up_phase = shape.up_phase;
        state.down = shape.down;
        state.down_phase = shape.down_phase;
        state.copy_limit = static_cast<i32>(parts * (poly.span + 1));
        state.first_pass = static_cast<i32>(parts * (has_hzb(v) ? round_up(first_pass, 4) : first_pass));
        state.history = static_cast<i32>(parts * poly.history);
        if (has_hzb(v)) state.stride = static_cast<i32>(poly.row * i64{sizeof(Sample)});
        std::fill_n(state.line<Sample>(), poly.line(), Sample{});
    } else if (ComplexElement<Sample>) {
        state.copy_limit = static_cast<i32>(2 * real_copy_limit);
    } else if (has_hzb2(v)) {
        state.copy_limit = state.stride = static_cast<i32>(w7_row_length(shape.taps));
        std::fill_n(state.line<Sample>(), 2 * i64{shape.taps} + state.stride + 4, Sample{});
    } else {
        state.copy_limit = static_cast<i32>(real_copy_limit);
        std::fill_n(state.line<Sample>(), 3 * i64{shape.taps} + 4, Sample{});
    }
    return &state;
}

template <class Sample, class Tap>
Status init(Variant v, VekFirState** state, const FirShape& shape, const Tap* taps, int exponent, const Sample* line,
            u8* buffer) {
    VEKS_TRY(check_pointers(state, taps, buffer));
    VEKS_TRY(check_shape(shape));
    int bytes = 0;
    VEKS_TRY(report_size(state_bytes<Sample>(v, shape), &bytes));
    *state = lay_out<Sample>(v, align_up(buffer, state_alignment), shape);
    store_taps<Sample>(v, **state, taps, exponent);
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
    (*state)->allocated = 1;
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
