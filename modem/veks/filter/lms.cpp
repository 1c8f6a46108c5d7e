// The delay line is a ring stored twice over, so that every window is contiguous; the taps are stored reversed, to
// run forward along it. All arithmetic wraps at 32 bits, so every variant gives the same results.
//
// A complex filter also keeps its taps' high halves as the two 16-bit rows that its products take. An echo canceller
// that no longer adapts then reads them as they are, for every output, instead of narrowing and arranging its taps
// each time. A filter that adapts between every two outputs would only pay for storing them, so they are made by the
// second output in a row that finds the taps unchanged.
//
// The kernels are written over their register type, and run in 256-bit lanes where the processor has them (wide.h).
// Their sums wrap, so the groups in which the taps go do not change them.
#include "modem/veks/filter/lms.h"

#include <algorithm>

#include "modem/common/fixed_point.h"
#include "modem/veks/core/memory.h"
#include "modem/veks/core/wide.h"

struct VekFirLmsMrState {
    enum class Kind : u32 { real = 0x4C4D5352, complex = 0x4C4D5343 };  // "LMSR", "LMSC"

    Kind kind;
    veks::Owned<i32[]> tap_parts;  // a complex filter's rows follow its taps
    veks::Owned<i16[]> line_parts;
    int taps_len;
    int up_factor;  // samples between two taps
    int line_len;
    int adaptation_delay;  // samples by which the adaptation's window lags the output's
    int index;             // of the oldest sample, which the next one replaces
    i32 mu;                // Q15
    // How a complex filter's rows stand to its taps.
    enum class Rows : u8 {
        stale,      // the taps have changed since the last output
        unchanged,  // no change since the last output, which used the taps alone
        fresh,      // the rows are those of the taps
        lent,       // someone holds a pointer to the taps and may change them unseen: the rows are not used
    };
    mutable Rows rows_state = Rows::stale;
    mutable bool rows_wide = false;  // the rows are arranged for the wide lanes

    template <class Tap>
    Tap* taps() const {
        return reinterpret_cast<Tap*>(tap_parts.get());
    }

    template <class Sample>
    Sample* line() const {
        return reinterpret_cast<Sample*>(line_parts.get());
    }

    // The oldest sample under the taps, when the newest is `lag` samples old.
    // For each group of four complex taps, two registers: the real parts' row and the imaginary parts'. They may lie
    // off a register's alignment.
    veks::Register* rows() const { return reinterpret_cast<veks::Register*>(tap_parts.get() + 2 * taps_len); }

    template <class Sample>
    const Sample* window(int lag) const {
        return line<Sample>() + index + adaptation_delay + up_factor - 1 - lag;
    }
};

namespace veks {
namespace {

using State = VekFirLmsMrState;

template <class T>
constexpr State::Kind kind_of = ComplexElement<T> ? State::Kind::complex : State::Kind::real;

template <class T>
Status check_state(const State* state, const auto*... others) {
    VEKS_TRY(check_pointers(state, others...));
    return state->kind == kind_of<T> ? Status::ok : Status::wrong_context;
}

// ---- The kernels. Each takes a register's group of taps a step, for samples `spacing` apart (1 or 2). ----

template <class R, class T>
constexpr int group = sizeof(R) / sizeof(WithParts<T, i16>);

// In pack order. With a spacing of 2 this reads one sample past the group's last, which the doubled line always has.
template <int spacing, class R, class Sample>
[[gnu::always_inline]] inline R gather(const Sample* samples) {
    const R first = load_lanes<R>(samples);
    if (spacing == 1) return in_pack_order(first);
    const R high = load_lanes<R>(samples + group<R, Sample>);
    if (ComplexElement<Sample>) return even_elements(first, high);
    using I32 = Int32Lanes<R>;
    return pack(as<I32>(first) << 16 >> 16, as<I32>(high) << 16 >> 16);
}

// Two registers of 32-bit parts of taps to the upper halves with which the filter computes, in pack order.
template <class R>
[[gnu::always_inline]] inline R coefficients(const void* taps) {
    using I32 = Int32Lanes<R>;
    const auto* const parts = static_cast<const R*>(taps);
    return pack(load_lanes<I32>(parts) >> 16, load_lanes<I32>(parts + 1) >> 16);
}

// The rows with which a complex group's products are made: (re, ~im) pairs for the real parts, and (im, re) pairs for
// the imaginary parts. Negating -32768 would overflow, so the imaginary part is complemented instead, and the sample's
// imaginary part that this loses is added back.
template <class R>
struct ComplexRows {
    R real, imaginary;

    explicit ComplexRows(R c) : real(c ^ as<R>(Int32Lanes<R>{} + ~0xFFFF)), imaginary(swap_parts(c)) {}
    explicit ComplexRows(const R* kept) : real(load_lanes<R>(kept)), imaginary(load_lanes<R>(kept + 1)) {}

    void keep(R* rows) const {
        store_lanes(rows, real);
        store_lanes(rows + 1, imaginary);
    }
};

// Where a complex filter's rows come from: its taps, its taps while keeping the rows, or the rows kept.
enum class RowSource { taps, taps_kept, kept };

// The sums meet samples and coefficients in one order: for a spacing of 1 that in which the samples lie, so that a
// filter's kept rows meet its samples as they are loaded; for a spacing of 2, pack order.
template <int spacing, class R, class Sample>
[[gnu::always_inline]] inline R samples_for_sums(const Sample* samples) {
    return spacing == 1 ? load_lanes<R>(samples) : gather<spacing, R>(samples);
}

template <int spacing, class R>
[[gnu::always_inline]] inline R coefficients_for_sums(const void* taps) {
    const R c = coefficients<R>(taps);
    return spacing == 1 ? in_pack_order(c) : c;  // which puts pack order back in order
}

template <int spacing, RowSource source, class R>
Vek32sc sum_complex(const Vek32sc* taps, void* kept, const Vek16sc* samples, int count) {
    using I32 = Int32Lanes<R>;
    I32 re{}, im{};
    R* rows = static_cast<R*>(kept);
    for (int i = 0; i < count; i += group<R, Vek16sc>, rows += 2) {
        const ComplexRows<R> c = source == RowSource::kept
                                     ? ComplexRows<R>(rows)
                                     : ComplexRows<R>(coefficients_for_sums<spacing, R>(taps + i));
        if constexpr (source == RowSource::taps_kept) c.keep(rows);
        const R x = samples_for_sums<spacing, R>(samples + i * spacing);
        re += multiply_add(c.real, x) + (as<I32>(x) >> 16);
        im += multiply_add(c.imaginary, x);
    }
    return {sum_of_lanes(re), sum_of_lanes(im)};
}

template <int spacing, class R>
i32 sum_real(const i32* taps, const i16* samples, int count) {
    Int32Lanes<R> sum{};
    for (int i = 0; i < count; i += group<R, i16>)
        sum += multiply_add(coefficients_for_sums<spacing, R>(taps + i),
                            samples_for_sums<spacing, R>(samples + i * spacing));
    return sum_of_lanes(sum);
}

// Adds each sample times the weights to its tap's 32-bit parts.
template <int spacing, class R, class Tap, class Sample>
void adapt_groups(Tap* taps, const Sample* samples, int count, Register weights) {
    using I32 = Int32Lanes<R>;
    const R w = repeated<R>(weights);
    for (int i = 0; i < count; i += group<R, Tap>) {
        // Each sample twice over, to meet a pair of weights for each part of its tap.
        const R x = gather<spacing, R>(samples + i * spacing);
        auto* const parts = reinterpret_cast<R*>(taps + i);
        store_lanes(parts, load_lanes<I32>(parts) + multiply_add(twice_low<Sample>(x), w));
        store_lanes(parts + 1, load_lanes<I32>(parts + 1) + multiply_add(twice_high<Sample>(x), w));
    }
}

// How many taps the kernels can take; the rest go one by one.
template <class Tap>
int taps_in_groups(const State& state) {
    return state.up_factor <= 2 ? state.taps_len & -group<Register, Tap> : 0;
}

// ---- Filtering and adaptation ----

void changing_taps(State& state) {
    if (state.rows_state != State::Rows::lent) state.rows_state = State::Rows::stale;
}

template <class Sample>
Status put(Sample sample, State* state) {
    VEKS_TRY(check_state<Sample>(state));
    state->line<Sample>()[state->index] = sample;
    state->line<Sample>()[state->index + state->line_len] = sample;
    if (++state->index == state->line_len) state->index = 0;
    return Status::ok;
}

template <class R>
Vek32sc sums(const State& state, const Vek32sc* taps, const Vek16sc* samples, int count) {
    using Rows = State::Rows;
    void* const rows = state.rows() + (taps - state.taps<Vek32sc>()) / 2;  // eight bytes a tap
    const bool spaced = state.up_factor != 1;
    switch (state.rows_state) {
    case Rows::fresh:
        return spaced ? sum_complex<2, RowSource::kept, R>(taps, rows, samples, count)
                      : sum_complex<1, RowSource::kept, R>(taps, rows, samples, count);
    case Rows::unchanged:
        return spaced ? sum_complex<2, RowSource::taps_kept, R>(taps, rows, samples, count)
                      : sum_complex<1, RowSource::taps_kept, R>(taps, rows, samples, count);
    case Rows::stale:
    case Rows::lent: break;
    }
    return spaced ? sum_complex<2, RowSource::taps, R>(taps, rows, samples, count)
                  : sum_complex<1, RowSource::taps, R>(taps, rows, samples, count);
}

template <class R>
i32 sums(const State& state, const i32* taps, const i16* samples, int count) {
    return state.up_factor == 1 ? sum_real<1, R>(taps, samples, count) : sum_real<2, R>(taps, samples, count);
}

// The grouped taps go in registers R from the first, and in 128-bit ones where R leaves a part of a group.
template <class R, class Tap>
Tap output(const State& state) {
    const Tap* const taps = state.taps<Tap>();
    const auto* const samples = state.window<WithParts<Tap, i16>>(0);
    const int spacing = state.up_factor, grouped = taps_in_groups<Tap>(state), wide = grouped & -group<R, Tap>;
    Tap sum = sums<R>(state, taps, samples, wide);
    if (wide < grouped) sum = sum + sums<Register>(state, taps + wide, samples + wide * spacing, grouped - wide);
    for (int i = grouped; i < state.taps_len; ++i)
        sum = sum + map_parts(taps[i], [](i32 part) { return part >> 16; }) * parts_as<i32>(samples[i * spacing]);
    return sum;
}

// The rows are kept in the arrangement of the lanes that made them.
void note_output(const State& state) {
    using Rows = State::Rows;
    if (state.rows_state == Rows::unchanged) {
        state.rows_state = Rows::fresh;
        state.rows_wide = wide_lanes;
    } else if (state.rows_state == Rows::stale) {
        state.rows_state = Rows::unchanged;
    }
}

template <class Tap>
Status filter(Tap* dst, const State* state) {
    VEKS_TRY(check_state<Tap>(state, dst));
    if (state->rows_state == State::Rows::fresh && state->rows_wide != wide_lanes)
        state->rows_state = State::Rows::unchanged;
    *dst = run_widest([state](auto lanes) { return output<typename decltype(lanes)::Reg, Tap>(*state); });
    if constexpr (ComplexElement<Tap>) note_output(*state);
    return Status::ok;
}

template <class Sample, class Tap>
Status put_and_filter(Sample sample, Tap* dst, State* state) {
    VEKS_TRY(check_pointers(dst));
    VEKS_TRY(put(sample, state));
    return filter(dst, state);
}

constexpr bool fits_16_bits(i32 x) { return x >= -highest<i16> && x <= highest<i16>; }
constexpr bool fits_16_bits(Vek32sc z) { return fits_16_bits(z.re) && fits_16_bits(z.im); }

// The pairs of 16-bit weights that a multiply-add with a sample twice over turns into the step times the sample
// (conjugated) for each 32-bit part of its tap. The step fits 16 bits, and so does its negative.
Register step_weights(i32 step) { return _mm_set1_epi32(static_cast<u16>(step)); }

Register step_weights(Vek32sc step) {
    const auto [re, im] = parts_as<i16>(step);
    const auto minus_re = static_cast<i16>(-re);
    return as<Register>(I16x8{re, im, im, minus_re, re, im, im, minus_re});
}

template <class R, class Tap>
void adapt_taps(const State& state, Tap step) {
    Tap* const taps = state.taps<Tap>();
    const auto* const samples = state.window<WithParts<Tap, i16>>(state.adaptation_delay);
    const int spacing = state.up_factor, count = state.taps_len;
    const int grouped = fits_16_bits(step) ? taps_in_groups<Tap>(state) : 0, wide = grouped & -group<R, Tap>;
    const Register weights = step_weights(step);
    const auto in_groups = [&](auto lanes, int first, int last) {
        using Reg = typename decltype(lanes)::Reg;
        const auto* const from = samples + first * spacing;
        spacing == 1 ? adapt_groups<1, Reg>(taps + first, from, last - first, weights)
                     : adapt_groups<2, Reg>(taps + first, from, last - first, weights);
    };
    in_groups(Lanes<R>{}, 0, wide);
    if (wide < grouped) in_groups(Lanes<Register>{}, wide, grouped);
    for (int i = grouped; i < count; ++i) {
        Tap sample = parts_as<i32>(samples[i * spacing]);
        if constexpr (ComplexElement<Tap>) sample = conjugate(sample);
        taps[i] = taps[i] + step * sample;
    }
}

template <class Tap>
Status adapt(Tap error, State* state) {
    VEKS_TRY(check_state<Tap>(state));
    const Tap step = map_parts(error, [mu = state->mu](i32 part) { return k41::round_shift(part * mu, 15); });
    changing_taps(*state);
    run_widest([&](auto lanes) { adapt_taps<typename decltype(lanes)::Reg>(*state, step); });
    return Status::ok;
}

// ---- Access ----

template <class Tap>
Status set_taps(State* state, const Tap* taps) {
    VEKS_TRY(check_state<Tap>(state));
    changing_taps(*state);
    if (!taps) return zero(state->taps<Tap>(), state->taps_len);
    std::reverse_copy(taps, taps + state->taps_len, state->taps<Tap>());
    return Status::ok;
}

template <class Tap>
Status get_taps(const State* state, Tap* taps) {
    VEKS_TRY(check_state<Tap>(state, taps));
    std::reverse_copy(state->taps<Tap>(), state->taps<Tap>() + state->taps_len, taps);
    return Status::ok;
}

template <class Tap>
Status get_taps_pointer(State* state, Tap** taps) {
    VEKS_TRY(check_pointers(state, taps));
    state->rows_state = State::Rows::lent;
    *taps = state->taps<Tap>();
    return Status::ok;
}

template <class Sample>
Status set_delay_line(State* state, const Sample* line, int index) {
    VEKS_TRY(check_state<Sample>(state));
    if (index < 0 || index >= state->line_len) return Status::bad_size;
    state->index = index;
    if (!line) return zero(state->line<Sample>(), 2 * state->line_len);
    copy(line, state->line<Sample>(), state->line_len);
    return copy(line, state->line<Sample>() + state->line_len, state->line_len);
}

template <class Sample>
Status get_delay_line(const State* state, Sample* line, int* index) {
    VEKS_TRY(check_state<Sample>(state, line, index));
    *index = state->index;
    return copy(state->line<Sample>(), line, state->line_len);
}

template <class Sample>
Status get_sample(const State* state, Sample* sample, int index) {
    VEKS_TRY(check_state<Sample>(state, sample));
    if (index < 0 || index > state->line_len) return Status::bad_argument;
    const Sample* const line = state->line<Sample>();
    *sample = line[(state->window<Sample>(0) - line + index) % state->line_len];
    return Status::ok;
}

template <class Sample>
Status set_mu(State* state, int mu) {
    VEKS_TRY(check_state<Sample>(state));
    state->mu = mu;
    return Status::ok;
}

template <class Tap, class Sample>
Status init_alloc(State** result, const Tap* taps, int taps_len, const Sample* line, int index, int up_factor,
                  int adaptation_delay, int mu) {
    VEKS_TRY(check_pointers(result));
    if (taps_len <= 0 || up_factor <= 0 || adaptation_delay < 0 || index < 0) return Status::bad_size;
    const i64 line_len = adaptation_delay + i64{taps_len} * up_factor;
    if (index >= line_len || line_len > highest<int>) return Status::bad_size;

    *result = nullptr;
    Owned<State> state = create<State>();
    VEKS_TRY(check_allocated(state));
    *state = {
        .kind = kind_of<Tap>,
        .tap_parts = allocate<i32>(i64{taps_len} * part_count<Tap> * (ComplexElement<Tap> ? 2 : 1)),
        .line_parts = allocate<i16>(2 * line_len * part_count<Tap>),
        .taps_len = taps_len,
        .up_factor = up_factor,
        .line_len = static_cast<int>(line_len),
        .adaptation_delay = adaptation_delay,
        .index = index,
        .mu = mu,
    };
    VEKS_TRY(check_allocated(state->tap_parts, state->line_parts));
    set_taps(state.get(), taps);
    set_delay_line(state.get(), line, index);
    *result = state.release();
    return Status::ok;
}

Status release(State* state) {
    const Owned<State> owned(state);
    return Status::ok;
}

}  // namespace
}  // namespace veks

VEKS_LMS_FILTERS(VEKS_DEFINE)
