// FIR filtering. Sums wrap at 32 bits, so their order does not matter: every variant, and the 128-bit and 256-bit
// forms of the kernels (wide.h), give the same outputs.
#include "modem/veks/filter/fir.h"

#include "modem/veks/core/memory.h"
#include "modem/veks/core/scaling.h"
#include "modem/veks/core/wide.h"
#include "modem/veks/filter/fir_state.h"

namespace veks {
namespace {

// What one register holds of a row's outputs: a sum in each lane, so four real outputs or two complex ones.
template <class Sample>
constexpr int group_size = 4 / part_count<Sample>;

template <class Sample>
constexpr int samples_per_register = sizeof(Register) / sizeof(Sample);

// What the sums multiply a window by. A complex filter has two rows, one for each part of the products: (re, -im)
// pairs for the real parts and (im, re) pairs for the imaginary ones, which a multiply-add with a sample (re, im)
// gives.
template <class Sample>
struct TapRows {
    static constexpr bool packed = true;
    const Sample* first;
    std::ptrdiff_t imaginary = 0;  // from the first row to the second, in samples

    template <class R>
    [[gnu::always_inline]] R chunk(int part, int i) const {
        return load_lanes<R>(first + part * imaginary + i);
    }
    Sample at(int part, int i) const { return first[part * imaginary + i]; }
};

// Complex 16-bit rows made from the 32-bit taps as they are read, where the state keeps no 16-bit copy.
struct WideTapRows {
    static constexpr bool packed = true;
    const Vek32sc* taps;

    template <class R>
    [[gnu::always_inline]] Register chunk(int part, int i) const {
        static_assert(sizeof(R) == sizeof(Register));
        const Register taps16 = pack(as<I32x4>(load_register(taps + i)), as<I32x4>(load_register(taps + i + 2)));
        if (part == 1) return swap_parts(taps16);
        return as<Register>(as<I16x8>(taps16) * I16x8{1, -1, 1, -1, 1, -1, 1, -1});
    }
    Vek16sc at(int part, int i) const { return rows(parts_as<i16>(taps[i]), part); }

    static Vek16sc rows(Vek16sc tap, int part) {
        return part == 0 ? Vek16sc{tap.re, static_cast<i16>(-tap.im)} : Vek16sc{tap.im, tap.re};
    }
};

// Coefficients interleaved by the four outputs of a group: coefficient i of this output lies 4i on.
template <class Sample>
struct InterleavedRow {
    static constexpr bool packed = false;
    const Sample* first;

    Sample at(int part, int i) const {
        if constexpr (ComplexElement<Sample>) {
            return WideTapRows::rows(first[4 * i], part);
        } else {
            return first[4 * i];
        }
    }
};

template <class Sample>
[[gnu::always_inline]] inline i32 dot(Sample row, Sample x) {
    if constexpr (ComplexElement<Sample>) {
        return i32{row.re} * x.re + i32{row.im} * x.im;
    } else {
        return i32{row} * x;
    }
}

// Adds to `sums` the products of whole chunks of the rows, in registers R, from sample `from` on; returns where they
// end.
template <int lanes, class R, class Rows, class Sample>
[[gnu::always_inline]] inline int chunk_sums(const Rows& rows, int from, int length, const Sample* window,
                                             I32x4 (&sums)[4]) {
    constexpr int parts = part_count<Sample>, step = sizeof(R) / sizeof(Sample);
    Int32Lanes<R> wide_sums[lanes] = {};
    int i = from;
    for (; i + step <= length; i += step) {
        R row[parts];
#pragma GCC unroll 2
        for (int part = 0; part < parts; ++part) row[part] = rows.template chunk<R>(part, i);
#pragma GCC unroll 4
        for (int lane = 0; lane < lanes; ++lane)
            wide_sums[lane] += multiply_add(row[lane % parts], load_lanes<R>(window + lane / parts + i));
    }
#pragma GCC unroll 4
    for (int lane = 0; lane < lanes; ++lane) sums[lane] += halves_added(wide_sums[lane]);
    return i;
}

// The sums of `count` consecutive windows of `length` samples against the rows; each of the rows' registers is loaded
// once for them all. They take chunks of registers R while they can, then of 128-bit ones. No sample past a window is
// read.
template <int count, class R = Register, class Rows, class Sample>
[[gnu::always_inline]] inline I32x4 window_sums(const Rows& rows, int length, const Sample* window) {
    constexpr int parts = part_count<Sample>, lanes = count * parts;
    I32x4 sums[4] = {};
    int i = 0;
    if constexpr (Rows::packed) {
        if constexpr (!std::same_as<R, Register>) i = chunk_sums<lanes, R>(rows, i, length, window, sums);
        i = chunk_sums<lanes, Register>(rows, i, length, window, sums);
    }
    const auto pairs = [](I32x4 a, I32x4 b) {
        return __builtin_shufflevector(a, b, 0, 2, 4, 6) + __builtin_shufflevector(a, b, 1, 3, 5, 7);
    };
    I32x4 total = lanes == 1 ? I32x4{sum_of_lanes(sums[0])} : pairs(pairs(sums[0], sums[1]), pairs(sums[2], sums[3]));
    for (; i < length; ++i) {
        for (int lane = 0; lane < lanes; ++lane) total[lane] += dot(rows.at(lane % parts, i), window[lane / parts + i]);
    }
    return total;
}

// w7's four outputs from one load of each register of samples: row k of the four (each `length` long) holds the
// taps after k + 1 zeros, so that it meets output k's window in the samples from one before output 0's window on.
[[gnu::always_inline]] inline I32x4 offset_row_sums(const i16* rows, int length, const i16* before_window) {
    I32x4 sums[4] = {};
    for (int i = 0; i < length; i += samples_per_register<i16>) {
        const Register samples = load_register(before_window + i);
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) sums[k] += multiply_add(load_register(rows + k * length + i), samples);
    }
    const auto pairs = [](I32x4 a, I32x4 b) {
        return __builtin_shufflevector(a, b, 0, 2, 4, 6) + __builtin_shufflevector(a, b, 1, 3, 5, 7);
    };
    return pairs(pairs(sums[0], sums[1]), pairs(sums[2], sums[3]));
}

// Turns sums into samples by the scale-factor rule.
class OutputScale {
public:
    OutputScale(const VekFirState& state, VekScaleFactor sf)
        : shift_(static_cast<int>(std::clamp<i64>(i64{sf} - state.exponent, -31, 31))) {}

    template <int count, class Sample>
    [[gnu::always_inline]] void put(Sample* dst, I32x4 sums) const {
        const I32x4 scaled =
            shift_ > 0 ? shift_to_even(sums, shift_) : widen_low(pack(sums, sums)) << std::min(-shift_, 15);
        store_register<count * sizeof(Sample)>(dst, pack(scaled, scaled));
    }

private:
    int shift_;
};

// A short complex filter's outputs a register's worth at a time, where the state keeps no 16-bit rows: each tap's two
// rows are spread across a register and meet all the outputs' samples in one load, and the sums need no folding.
class SpreadTaps {
public:
    static constexpr int most = 16;

    template <class R>
    static constexpr int outputs = sizeof(R) / sizeof(Vek16sc);

    // Usable when the filter has at most `most` taps.
    SpreadTaps(const Vek32sc* taps, int n) : count_(n <= most ? n : 0) {
        for (int i = 0; i < count_; ++i) {
            for (int part = 0; part < 2; ++part) {
                const Vek16sc row = WideTapRows::rows(parts_as<i16>(taps[i]), part);
                rows_[part][i] = _mm_set1_epi32(std::bit_cast<i32>(row));
            }
        }
    }

    bool usable() const { return count_ > 0; }

    template <class R>
    [[gnu::always_inline]] void put(const OutputScale& scale, Vek16sc* dst, const Vek16sc* window) const {
        Int32Lanes<R> re{}, im{};
        for (int i = 0; i < count_; ++i) {
            const R x = load_lanes<R>(window + i);
            re += multiply_add(repeated<R>(rows_[0][i]), x);
            im += multiply_add(repeated<R>(rows_[1][i]), x);
        }
        if constexpr (sizeof(R) == sizeof(Register)) {
            put_four(scale, dst, re, im);
        } else {
            put_four(scale, dst, low_half(re), low_half(im));
            put_four(scale, dst + 4, high_half(re), high_half(im));
        }
    }

private:
    [[gnu::always_inline]] static void put_four(const OutputScale& scale, Vek16sc* dst, I32x4 re, I32x4 im) {
        scale.put<2>(dst, __builtin_shufflevector(re, im, 0, 4, 1, 5));
        scale.put<2>(dst + 2, __builtin_shufflevector(re, im, 2, 6, 3, 7));
    }

    Register rows_[2][most];
    int count_;
};

// ---- Single-rate ----

template <Variant v, class Sample>
auto single_rate_rows(const VekFirState& state) {
    if constexpr (!ComplexElement<Sample>) {
        return TapRows<i16>{state.narrow_taps() + (has_hzb2(v) ? 1 : 0)};  // w7: the first row, after its zero
    } else if constexpr (has_hzb(v)) {
        return TapRows<Vek16sc>{reinterpret_cast<const Vek16sc*>(state.narrow_taps()), state.taps};
    } else {
        return WideTapRows{state.wide_taps<Vek16sc>()};
    }
}

// How many of a block's samples are copied behind the history, and how many outputs come from the line; the rest
// come from the caller's input in place. Where the kernel switches does not change the outputs.
template <Variant v, class Sample>
std::pair<int, int> line_share(const VekFirState& state, int len) {
    const int n = state.taps, limit = state.copy_limit / part_count<Sample>;
    if constexpr (!has_hzb(v)) return {std::min(len, limit), len < limit ? len : limit - 1};
    const i64 quota = ComplexElement<Sample> ? round_up(n, 2) : has_hzb2(v) ? limit : round_up(n, 4);
    const int copied = static_cast<int>(std::min<i64>(len, quota));
    return {copied, copied};
}

template <Variant v, class Sample>
Status run_single_rate(VekFirState& state, const Sample* src, Sample* dst, int len, VekScaleFactor sf) {
    constexpr int group = group_size<Sample>;
    const int n = state.taps;
    Sample* const line = state.line<Sample>();
    if (has_hzb2(v) && !ComplexElement<Sample> && state.position != 0) {
        std::copy_n(line + state.position, n, line);  // w7 begins each block with the history at the line's start
        state.position = 0;
    }
    const int p = state.position;
    const auto [copied, from_line] = line_share<v, Sample>(state, len);
    std::copy_n(src, copied, line + p + n);

    const auto rows = single_rate_rows<v, Sample>(state);
    const OutputScale scale(state, sf);
    // Output j's window ends with input sample j. Outputs go by groups while a group ends by `grouped`: w7's offset
    // rows read a row's length of samples from one before the group's first window on, which the line always holds
    // but the input only up to its end. The last few of a stretch go together.
    using Rows = std::remove_cvref_t<decltype(rows)>;
    constexpr bool spreads = std::same_as<Rows, WideTapRows>;
    const SpreadTaps spread(state.wide_taps<Vek16sc>(), spreads ? n : SpreadTaps::most + 1);
    const auto filter = [&](auto lanes, int first, int last, int grouped, const auto& window) {
        using R = std::conditional_t<spreads, Register, typename decltype(lanes)::Reg>;  // for the rows
        int j = first;
        if constexpr (spreads) {
            using Spread = typename decltype(lanes)::Reg;
            constexpr int outputs = SpreadTaps::outputs<Spread>;
            if (spread.usable()) {
                for (; j + outputs <= last; j += outputs) spread.put<Spread>(scale, dst + j, window(j));
            }
        }
        for (; j + group <= std::min(last, grouped); j += group) {
            if constexpr (has_hzb2(v) && !ComplexElement<Sample>) {
                scale.put<group>(dst + j, offset_row_sums(state.narrow_taps(), state.stride, window(j) - 1));
            } else {
                scale.put<group>(dst + j, window_sums<group, R>(rows, n, window(j)));
            }
        }
        for (; j + group <= last; j += group) scale.put<group>(dst + j, window_sums<group, R>(rows, n, window(j)));
        if constexpr (group == 4) {
            if (last - j == 3) return scale.put<3>(dst + j, window_sums<3, R>(rows, n, window(j)));
            if (last - j == 2) return scale.put<2>(dst + j, window_sums<2, R>(rows, n, window(j)));
        }
        if (j < last) scale.put<1>(dst + j, window_sums<1, R>(rows, n, window(j)));
    };
    const int beyond_window = has_hzb2(v) && !ComplexElement<Sample> ? state.stride - n : 0;
    run_widest([&](auto lanes) {
        filter(lanes, 0, from_line, from_line, [&](int j) { return line + p + 1 + j; });
        filter(lanes, from_line, len, len + group - beyond_window,
               [&](int j) { return src + (j + 1 - n); });  // from_line >= n - 1, and w7's >= n
    });

    if (len <= copied)
        std::copy_n(line + p + len, n, line);
    else
        std::copy_n(src + len - n, n, line);
    state.position = 0;
    return Status::ok;
}

// Outputs are read from the input, so they go to the work buffer first.
template <Variant v, class Sample>
Status run_single_rate_in_place(VekFirState& state, Sample* samples, int len, VekScaleFactor sf) {
    Sample* const work = state.at<Sample>(state.work_offset);
    for (int done = 0; done < len; done += fir_work_samples) {
        const int chunk = std::min(len - done, fir_work_samples);
        run_single_rate<v>(state, samples + done, work, chunk, sf);
        std::copy_n(work, chunk, samples + done);
    }
    return Status::ok;
}

// Each sample goes in twice, n apart, so that the last n always lie in order from the position on.
template <Variant v, class Sample>
Status run_one(VekFirState& state, Sample sample, Sample* dst, VekScaleFactor sf) {
    Sample* const line = state.line<Sample>();
    const int n = state.taps;
    line[state.position] = line[state.position + n] = sample;
    state.position = state.position + 1 == n ? 0 : state.position + 1;
    // One output a call gains too little from the wide lanes to pay for entering them.
    const auto rows = single_rate_rows<v, Sample>(state);
    OutputScale(state, sf).put<1>(dst, window_sums<1>(rows, n, line + state.position));
    return Status::ok;
}

// ---- Multi-rate ----

template <Variant v, class Sample>
Status run_multi_rate(VekFirState& state, const Sample* src, Sample* dst, int iterations, VekScaleFactor sf) {
    constexpr int parts = part_count<Sample>;
    const int history = state.history / parts, cycle = 4 * state.up, limit = state.copy_limit / parts;
    const i64 inputs = i64{iterations} * state.down, outputs = i64{iterations} * state.up;
    Sample* const line = state.line<Sample>();
    const i64 copied = std::min<i64>(inputs, limit);
    std::copy_n(src, copied, line + history);
    const i64 from_line = inputs < limit ? outputs : state.first_pass / parts;

    const auto* const coefficients = reinterpret_cast<const Sample*>(state.narrow_taps());
    const std::ptrdiff_t row_length = has_hzb(v) ? state.stride / int{sizeof(Sample)} : history;
    const auto row = [&](int output) {
        if constexpr (!has_hzb(v)) {
            return InterleavedRow<Sample>{coefficients + 4 * (output / 4 * history) + output % 4};
        } else {
            return TapRows<Sample>{coefficients + output * row_length, cycle * row_length};
        }
    };
    const OutputScale scale(state, sf);
    const auto step = [&](int entry) { return state.starts()[entry] / i64{sizeof(Sample)}; };
    i64 origin = 0, window = 0;  // the cycle's first sample and the output's, counted from the line's start
    for (i64 k = 0; k < outputs; ++k) {
        const int output = static_cast<int>(k % cycle);
        if (output == 0 && k > 0) {
            origin += 4 * state.down;
            if (has_hzb(v)) window += step(cycle);
        }
        window = has_hzb(v) ? window + step(output) : origin + state.starts()[output];
        // A window may run past the newest sample, where its coefficients are zero: the sum stops there.
        const i64 end = k < from_line ? history + copied : history + inputs;
        const int length = static_cast<int>(std::clamp<i64>(end - window, 0, row_length));
        const Sample* const samples = k < from_line ? line + window : src + (window - history);
        scale.put<1>(dst + k, window_sums<1>(row(output), length, samples));
    }

    if (inputs < history)
        std::copy_n(line + inputs, history, line);
    else
        std::copy_n(src + inputs - history, history, line);
    return Status::ok;
}

template <Variant v, class Sample>
Status run_multi_rate_in_place(VekFirState& state, Sample* samples, int iterations, VekScaleFactor sf) {
    const i64 count = i64{iterations} * state.down;
    const Owned<Sample[]> input = allocate<Sample>(count);
    VEKS_TRY(check_allocated(input));
    std::copy_n(samples, count, input.get());
    return run_multi_rate<v>(state, input.get(), samples, iterations, sf);
}

template <class Sample>
Status filter_in_place(Variant v, Sample* samples, int iterations, VekFirState* state, VekScaleFactor sf) {
    VEKS_TRY(check(iterations, samples, state));
    VEKS_TRY(state->check_kind<Sample>());
    const bool multi_rate = state->multi_rate();
    if constexpr (ComplexElement<Sample>) {
        const auto& in_place = multi_rate ? kernels::multi_rate_16sc_in_place : kernels::single_rate_16sc_in_place;
        return in_place[v](state, samples, iterations, sf);
    } else {
        const auto& in_place = multi_rate ? kernels::multi_rate_16s_in_place : kernels::single_rate_16s_in_place;
        return in_place[v](state, samples, iterations, sf);
    }
}

template <class Sample>
Status filter_block(Variant v, const Sample* src, Sample* dst, int iterations, VekFirState* state, VekScaleFactor sf) {
    VEKS_TRY(check(iterations, src, dst, state));
    VEKS_TRY(state->check_kind<Sample>());
    // The kernels read the input after writing outputs; callers that filter a block onto itself get the in-place form.
    if (src == dst) return filter_in_place(v, dst, iterations, state, sf);
    const bool multi_rate = state->multi_rate();
    if constexpr (ComplexElement<Sample>) {
        return (multi_rate ? kernels::multi_rate_16sc : kernels::single_rate_16sc)[v](state, src, dst, iterations, sf);
    } else {
        return (multi_rate ? kernels::multi_rate_16s : kernels::single_rate_16s)[v](state, src, dst, iterations, sf);
    }
}

template <class Sample>
Status filter_one(Variant v, Sample sample, Sample* dst, VekFirState* state, VekScaleFactor sf) {
    VEKS_TRY(check_pointers(dst, state));
    if (state->kind != fir_kind<Sample>(false)) return Status::wrong_context;
    if constexpr (ComplexElement<Sample>) {
        const auto body = [](VekFirState* of, Sample x, Sample* to, VekScaleFactor scale) {
            return run_one<Variant::px>(*of, x, to, scale);
        };
        return run_kernel(kernels::ownFIRSROne32sc_16sc_Sfs, v, body, state, sample, dst, sf);
    } else {
        return kernels::one_16s[v](state, sample, dst, sf);
    }
}

}  // namespace
}  // namespace veks

#define VEKS_DEFINE_FIR_KERNEL(slot, px_m6_name, a6_name, w7_name, parameters, ...) \
    VEKS_DEFINE_ONE(px, VekStatusCode, px_m6_name, parameters, __VA_ARGS__)         \
    VEKS_DEFINE_ONE(m6, VekStatusCode, px_m6_name, parameters, __VA_ARGS__)         \
    VEKS_DEFINE_ONE(a6, VekStatusCode, a6_name, parameters, __VA_ARGS__)            \
    VEKS_DEFINE_ONE(w7, VekStatusCode, w7_name, parameters, __VA_ARGS__)

VEKS_FIR_KERNELS(VEKS_DEFINE_FIR_KERNEL)
VEKS_FIR_PACKED_KERNELS(VEKS_DEFINE_KERNEL)
VEKS_FIR_FILTERS(VEKS_DEFINE)
