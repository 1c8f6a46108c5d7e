// FIR filtering. Sums wrap at 32 bits, so their order does not matter and every variant gives the same outputs.
#include "modem/veks/filter/fir.h"

#include "modem/veks/core/memory.h"
#include "modem/veks/core/scaling.h"
#include "modem/veks/filter/fir_state.h"

namespace veks {
namespace {

// What one register holds of a row's outputs: a sum in each lane, so four real outputs or two complex ones.
template <class Sample>
constexpr int group_size = 4 / part_count<Sample>;

template <class Sample>
constexpr int samples_per_register = sizeof(Register) / sizeof(Sample);

// The sums of `count` consecutive windows against one row; each of the row's registers is loaded once for them all.
template <int count, class Sample>
[[gnu::always_inline]] inline I32x4 row_sums(const Sample* row, int length, const Sample* window) {
    constexpr int parts = part_count<Sample>;
    I32x4 sums[4] = {};
    for (int i = 0; i < length; i += samples_per_register<Sample>) {
#pragma GCC unroll 4
        for (int lane = 0; lane < count * parts; ++lane) {
            sums[lane] +=
                multiply_add(load_register(row + lane % parts * length + i), load_register(window + lane / parts + i));
        }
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

// Appends as many whole iterations as fit, at least one; returns how many, and where their first sample now lies.
template <class Sample>
std::pair<int, const Sample*> append(VekFirState& state, const Sample* src, int iterations) {
    Sample* const line = state.line<Sample>();
    const int down = state.shape.down;
    if (state.line_length - state.position < i64{iterations} * down) {
        std::copy(line + state.position - state.row_length, line + state.position, line);
        state.position = state.row_length;
        iterations = std::min(iterations, (state.line_length - state.position) / down);
    }
    Sample* const first = line + state.position;
    std::copy_n(src, iterations * down, first);
    state.position += iterations * down;
    return {iterations, first};
}

template <class Sample>
void filter_single_rate(const VekFirState& state, const Sample* input, Sample* dst, int len, OutputScale scale) {
    constexpr int group = group_size<Sample>;
    const int length = state.row_length;
    const Sample* const row = state.row<Sample>(0);
    const Sample* const windows = input + 1 - length;
    int i = 0;
    for (; i + group <= len; i += group) scale.put<group>(dst + i, row_sums<group>(row, length, windows + i));
    for (; i < len; ++i) scale.put<1>(dst + i, row_sums<1>(row, length, windows + i));
}

template <class Sample>
void filter_multi_rate(const VekFirState& state, const Sample* input, Sample* dst, int iterations, OutputScale scale) {
    const int length = state.row_length;
    for (; iterations > 0; --iterations, input += state.shape.down) {
        for (int output = 0; output < state.shape.up; ++output) {
            const Sample* const window = input + state.newest()[output] + 1 - length;
            scale.put<1>(dst++, row_sums<1>(state.row<Sample>(output), length, window));
        }
    }
}

// The bodies of the kernels.
template <class Sample>
Status run_block(VekFirState& state, const Sample* src, Sample* dst, int iterations, VekScaleFactor sf) {
    const OutputScale scale(state, sf);
    const auto filter = state.shape.multi_rate ? filter_multi_rate<Sample> : filter_single_rate<Sample>;
    while (iterations > 0) {
        const auto [taken, input] = append(state, src, iterations);
        filter(state, input, dst, taken, scale);
        src += taken * state.shape.down;
        dst += std::ptrdiff_t{taken} * state.shape.up;
        iterations -= taken;
    }
    return Status::ok;
}

// Outputs are computed from the line, so only a multi-rate filter's can overtake its input.
template <class Sample>
Status run_in_place(VekFirState& state, Sample* samples, int iterations, VekScaleFactor sf) {
    if (!state.shape.multi_rate) return run_block(state, samples, samples, iterations, sf);
    const i64 count = i64{iterations} * state.shape.down;
    const Owned<Sample[]> input = allocate<Sample>(count);
    VEKS_TRY(check_allocated(input));
    std::copy_n(samples, count, input.get());
    return run_block<Sample>(state, input.get(), samples, iterations, sf);
}

template <class Sample>
Status run_one(VekFirState& state, Sample sample, Sample* dst, VekScaleFactor sf) {
    Sample* const line = state.line<Sample>();
    const int length = state.row_length;
    if (state.position == state.line_length)
        append(state, &sample, 1);
    else
        line[state.position++] = sample;
    OutputScale(state, sf).put<1>(dst, row_sums<1>(state.row<Sample>(0), length, line + state.position - length));
    return Status::ok;
}

template <class Sample>
Status filter_block(Variant v, const Sample* src, Sample* dst, int iterations, VekFirState* state, VekScaleFactor sf) {
    VEKS_TRY(check(iterations, src, dst, state));
    VEKS_TRY(state->check_kind<Sample>());
    const bool multi_rate = state->shape.multi_rate;
    if constexpr (ComplexElement<Sample>) {
        return (multi_rate ? kernels::multi_rate_16sc : kernels::single_rate_16sc)[v](state, src, dst, iterations, sf);
    } else {
        return (multi_rate ? kernels::multi_rate_16s : kernels::single_rate_16s)[v](state, src, dst, iterations, sf);
    }
}

template <class Sample>
Status filter_in_place(Variant v, Sample* samples, int iterations, VekFirState* state, VekScaleFactor sf) {
    VEKS_TRY(check(iterations, samples, state));
    VEKS_TRY(state->check_kind<Sample>());
    const bool multi_rate = state->shape.multi_rate;
    if constexpr (ComplexElement<Sample>) {
        const auto& in_place = multi_rate ? kernels::multi_rate_16sc_in_place : kernels::single_rate_16sc_in_place;
        return in_place[v](state, samples, iterations, sf);
    } else {
        const auto& in_place = multi_rate ? kernels::multi_rate_16s_in_place : kernels::single_rate_16s_in_place;
        return in_place[v](state, samples, iterations, sf);
    }
}

template <class Sample>
Status filter_one(Variant v, Sample sample, Sample* dst, VekFirState* state, VekScaleFactor sf) {
    VEKS_TRY(check_pointers(dst, state));
    if (state->kind != fir_kind<Sample>(false)) return Status::wrong_context;
    if constexpr (ComplexElement<Sample>) {
        const auto body = [](VekFirState* of, Sample x, Sample* to, VekScaleFactor scale) {
            return run_one(*of, x, to, scale);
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
