// The delay line is a ring stored twice over, so that every window is contiguous; the taps are stored reversed, to
// run forward along it. All arithmetic wraps at 32 bits, so every variant gives the same results.
//
// A complex filter also keeps its taps' high halves as the two 16-bit rows that its products take. An echo canceller
// that no longer adapts then reads them as they are, for every output, instead of narrowing and arranging its taps
// each time. A filter that adapts between every two outputs would only pay for storing them, so they are made by the
// second output in a row that finds the taps unchanged.
#include "modem/veks/filter/lms.h"

#include <algorithm>

#include "modem/common/fixed_point.h"
#include "modem/veks/core/memory.h"
#include "modem/veks/core/packed.h"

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

// ---- The kernels. Each takes `group` taps at a time, for samples that lie `spacing` apart (1 or 2). ----

template <class T>
constexpr int group = ComplexElement<T> ? 4 : 8;

// With a spacing of 2 this reads one sample past the group's last, which the doubled line always has.
template <int spacing, class Sample>
[[gnu::always_inline]] inline Register gather(const Sample* samples) {
    const Register first = load_register(samples);
    if (spacing == 1) return first;
    const I32x4 low = as<I32x4>(first), high = as<I32x4>(load_register(samples + group<Sample>));
    if (ComplexElement<Sample>) return as<Register>(__builtin_shufflevector(low, high, 0, 2, 4, 6));
    return pack(low << 16 >> 16, high << 16 >> 16);
}

// Eight 32-bit parts of taps to the upper halves with which the filter computes.
[[gnu::always_inline]] inline Register coefficients(const void* taps) {
    const auto* const parts = static_cast<const Register*>(taps);
    return pack(as<I32x4>(parts[0]) >> 16, as<I32x4>(parts[1]) >> 16);
}

// The rows with which a complex group's products are made: (re, ~im) pairs for the real parts, whose products
// real_products() corrects, and (im, re) pairs for the imaginary parts.
[[gnu::always_inline]] inline void store_complex_rows(Register c, void* rows) {
    constexpr I32x4 imaginary_halves = I32x4{} + ~0xFFFF;
    store_register(rows, c ^ as<Register>(imaginary_halves));
    store_register(static_cast<Register*>(rows) + 1, swap_parts(c));
}

// The same sums as sum_groups() gives for complex taps, from the rows kept beside them, or from the taps while making
// those rows.
template <int spacing, bool making_rows>
Vek32sc sum_complex_rows(const Vek32sc* taps, Register* rows, const Vek16sc* samples, int count) {
    I32x4 re{}, im{};
    for (int i = 0; i < count; i += group<Vek32sc>, rows += 2) {
        if constexpr (making_rows) store_complex_rows(coefficients(taps + i), rows);
        const Register x = gather<spacing>(samples + i * spacing);
        re += multiply_add(load_register(rows), x) + (as<I32x4>(x) >> 16);
        im += multiply_add(load_register(rows + 1), x);
    }
    return {sum_of_lanes(re), sum_of_lanes(im)};
}

template <int spacing, class Tap, class Sample>
Tap sum_groups(const Tap* taps, const Sample* samples, int count) {
    I32x4 re{}, im{};
    for (int i = 0; i < count; i += group<Tap>) {
        const Register c = coefficients(taps + i), x = gather<spacing>(samples + i * spacing);
        if constexpr (ComplexElement<Tap>) {
            re += real_products(c, x);
            im += imaginary_products(c, x);
        } else {
            re += multiply_add(c, x);
        }
    }
    if constexpr (ComplexElement<Tap>)
        return {sum_of_lanes(re), sum_of_lanes(im)};
    else
        return sum_of_lanes(re);
}

// The step fits 16 bits, and so does its negative.
template <int spacing, class Tap, class Sample>
void adapt_groups(Tap* taps, const Sample* samples, int count, Tap step) {
    I16x8 weights;
    if constexpr (ComplexElement<Tap>) {
        const auto [re, im] = parts_as<i16>(step);
        const auto minus_re = static_cast<i16>(-re);
        weights = I16x8{re, im, im, minus_re, re, im, im, minus_re};
    } else {
        weights = as<I16x8>(_mm_set1_epi32(static_cast<u16>(step)));
    }
    for (int i = 0; i < count; i += group<Tap>) {
        // Each sample twice over, to meet a pair of weights for each part of its tap.
        const Register x = gather<spacing>(samples + i * spacing);
        const Register low = ComplexElement<Tap> ? _mm_unpacklo_epi32(x, x) : _mm_unpacklo_epi16(x, x);
        const Register high = ComplexElement<Tap> ? _mm_unpackhi_epi32(x, x) : _mm_unpackhi_epi16(x, x);
        auto* const parts = reinterpret_cast<I32x4*>(taps + i);
        parts[0] += multiply_add(low, as<Register>(weights));
        parts[1] += multiply_add(high, as<Register>(weights));
    }
}

// How many taps the kernels can take; the rest go one by one.
template <class Tap>
int taps_in_groups(const State& state) {
    return state.up_factor <= 2 ? state.taps_len & -group<Tap> : 0;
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

template <class Tap>
Status filter(Tap* dst, const State* state) {
    VEKS_TRY(check_state<Tap>(state, dst));
    const Tap* const taps = state->taps<Tap>();
    const auto* const samples = state->window<WithParts<Tap, i16>>(0);
    const int grouped = taps_in_groups<Tap>(*state);
    Tap sum;
    if constexpr (ComplexElement<Tap>) {
        using Rows = State::Rows;
        Register* const rows = state->rows();
        const bool spaced = state->up_factor != 1;
        switch (state->rows_state) {
        case Rows::fresh:
            sum = spaced ? sum_complex_rows<2, false>(taps, rows, samples, grouped)
                         : sum_complex_rows<1, false>(taps, rows, samples, grouped);
            break;
        case Rows::unchanged:
            sum = spaced ? sum_complex_rows<2, true>(taps, rows, samples, grouped)
                         : sum_complex_rows<1, true>(taps, rows, samples, grouped);
            state->rows_state = Rows::fresh;
            break;
        case Rows::stale:
        case Rows::lent:
            sum = spaced ? sum_groups<2>(taps, samples, grouped) : sum_groups<1>(taps, samples, grouped);
            if (state->rows_state == Rows::stale) state->rows_state = Rows::unchanged;
            break;
        }
    } else {
        sum = state->up_factor == 1 ? sum_groups<1>(taps, samples, grouped) : sum_groups<2>(taps, samples, grouped);
    }
    for (int i = grouped; i < state->taps_len; ++i) {
        sum = sum +
              map_parts(taps[i], [](i32 part) { return part >> 16; }) * parts_as<i32>(samples[i * state->up_factor]);
    }
    *dst = sum;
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

template <class Tap>
Status adapt(Tap error, State* state) {
    VEKS_TRY(check_state<Tap>(state));
    const Tap step = map_parts(error, [mu = state->mu](i32 part) { return k41::round_shift(part * mu, 15); });
    Tap* const taps = state->taps<Tap>();
    changing_taps(*state);
    const auto* const samples = state->window<WithParts<Tap, i16>>(state->adaptation_delay);
    const int spacing = state->up_factor, count = state->taps_len;
    const int grouped = fits_16_bits(step) ? taps_in_groups<Tap>(*state) : 0;
    spacing == 1 ? adapt_groups<1>(taps, samples, grouped, step) : adapt_groups<2>(taps, samples, grouped, step);
    for (int i = grouped; i < count; ++i) {
        Tap sample = parts_as<i32>(samples[i * spacing]);
        if constexpr (ComplexElement<Tap>) sample = conjugate(sample);
        taps[i] = taps[i] + step * sample;
    }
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
