/*
 * Turns a frame's data, held as one 96-bit number, into twelve line samples. ModEncoderMain splits
 * the number into a residue per symbol by repeated division. CodMain picks a point for each
 * residue, close to the negative of the precoder's echo, then prefilters and scales the sum. The
 * polarity flag, the trellis state and the filter histories carry over between frames, so frames
 * must be encoded in sending order, after both Init calls.
 */
#include "modem/datapump/pcm/v92/encoder.h"

#include <cstdlib>
#include <ranges>

#include "modem/datapump/v34/coding/constellation.h"
#include "modem/veks/veks.h"

namespace k41::pump {
namespace {

// The carry out of the last word is dropped. Twelve moduli of at most 255 keep the product below
// 2^96, so nothing is lost.
void mul_96(Word96& value, u32 factor) {
    u32 carry = 0;
    for (u16& word : value) {
        carry += word * factor;
        word = static_cast<u16>(carry);
        carry >>= 16;
    }
}

// Returns the remainder.
u32 div_96(Word96& value, u32 divisor) {
    u32 rest = 0;
    for (u16& word : value | std::views::reverse) {
        // `rest` is below the divisor here, so each quotient fits its 16-bit word. The divisor
        // must not be zero.
        rest = rest << 16 | word;
        word = static_cast<u16>(rest / divisor);
        rest %= divisor;
    }
    return rest;
}

// Takes `amount` from `value`, and says whether it was too much.
bool sub_96(Word96& value, const Word96& amount) {
    i32 borrow = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const i32 difference = value[i] - amount[i] - borrow;
        value[i] = static_cast<u16>(difference);
        borrow = difference < 0;
    }
    return borrow;
}

i32 run_Filter(const i16* window, const UpstreamParameters::Taps& taps, int fraction_bits) {
    if (taps.size == 0) return 0;
    i32 sum = 0;
    // Twelve bits come off inside the library call, and the rest of the taps' fraction afterwards,
    // with rounding.
    veksDotProd_16s32s_Sfs(window, taps.values.data(), taps.size, &sum, 12);
    return round_shift(sum, fraction_bits - 12);
}

i32 getFilterOut(const TxFilterPair& pair, const UpstreamParameters::Taps& forward,
                 const UpstreamParameters::Taps& feedback) {
    return run_Filter(pair.inputs.data(), forward, 15) + run_Filter(pair.outputs.data(), feedback, 14);
}

// Points are numbered from -N to N - 1, in order of their levels.
struct Point {
    int number = 0;
    int level = 0;
};

// Of the points numbered `member` plus a multiple of `spacing`, the one nearest to `wanted`.
Point nearest_in_class(const WordTable<ucode_count>& levels, int member, int spacing, int wanted) {
    constexpr int reach = 4;
    Point best;
    int least_distance = 32760;
    // With 12 levels, member 2 and spacing 6, the numbers that exist are -10, -4, 2 and 8, and -10
    // is the negative of the level at index 9. On a tie the lower number stays. If no candidate
    // qualifies, number 0 with level 0 comes back.
    for (int number = member - reach * spacing; number <= member + reach * spacing; number += spacing) {
        if (number < -levels.size || number >= levels.size) continue;
        const int level = number >= 0 ? levels.values[number] : -levels.values[-number - 1];
        if (level == 0 || std::abs(level - wanted) >= least_distance) continue;
        least_distance = std::abs(level - wanted);
        best = {number, level};
    }
    return best;
}

// Four point numbers make one 4D symbol of V.34's lattice.
int InverseMap(const std::array<int, 4>& numbers) {
    const auto label = [](int x, int y) { return subset_label({2 * x + 1, 2 * y + 1}); };
    return Y4Y3Y2Y1[label(numbers[0], numbers[1])][label(numbers[2], numbers[3])];
}

}  // namespace

void ModEncoderInit(ModEncoderState& encoder, const UpstreamParameters& parameters) {
    encoder = {.moduli = parameters.moduli, .largest = {1}};
    for (const u8 modulus : encoder.moduli) mul_96(encoder.largest, modulus);
    sub_96(encoder.largest, {1});
    encoder.half = encoder.largest;
    div_96(encoder.half, 2);
}

UpstreamResidues ModEncoderMain(ModEncoderState& encoder, Word96 data) {
    Word96 complement = encoder.largest, below_half = encoder.half;
    sub_96(complement, data);
    Word96 value = encoder.inverted ? complement : data;
    // With largest 999 and half 499, 700 goes out unchanged and sets the flag; a 100 after it goes
    // out as 899 and leaves the flag set. The data must not exceed `largest`.
    encoder.inverted ^= sub_96(below_half, data);

    UpstreamResidues residues;
    // Each division leaves its quotient for the next modulus: if the first two are 5 and 7, 38
    // gives residues 3 and 0, and 1 is passed on.
    std::ranges::transform(encoder.moduli, residues.begin(), [&](u8 modulus) { return div_96(value, modulus); });
    return residues;
}

void PrecoderInit(PrecoderState& state, const UpstreamParameters& parameters, int level) {
    state.parameters = parameters;
    state.gain = round_shift(parameters.gain_word * level, 6);
    state.trellis = 0;
    state.precoder = state.prefilter = {};
}

UpstreamFrame CodMain(PrecoderState& state, const UpstreamResidues& residues) {
    using enum UpstreamParameters::Filter;
    const UpstreamParameters& p = state.parameters;
    UpstreamFrame frame;
    std::array<int, 4> chosen{};
    for (int j = 0; j < upstream_frame_symbols; ++j) {
        const bool coded = j % 4 == 3;
        // Makes the sum of the four point numbers odd or even as the trellis state is. After 1, -2
        // and 4 in an even state the parity is 1, so residue 3 of modulus 5 stands for 7 plus
        // multiples of 10.
        const int parity = (state.trellis + chosen[0] + chosen[1] + chosen[2]) & 1;
        const i32 echo = getFilterOut(state.precoder, p.filters[precoder_forward], p.filters[precoder_feedback]);
        const Point point =
            nearest_in_class(p.constellations[p.selectors[j % frame_slots]],
                             coded ? 2 * residues[j] + parity : residues[j], p.moduli[j] << coded, -echo);
        chosen[j % 4] = point.number;
        if (coded) state.trellis = _vcpGetEncoderPoint(p.trellis_states, state.trellis, InverseMap(chosen));

        const i16 precoded = sat16(point.level + echo);
        // The precoder's lines are pushed after its echo was computed, so it sees earlier symbols
        // only. The prefilter's input goes in before it runs, so the current symbol counts there.
        state.precoder.inputs.push(wrap16(point.level));
        state.precoder.outputs.push(precoded);
        state.prefilter.inputs.push(precoded);
        const i16 filtered =
            sat16(getFilterOut(state.prefilter, p.filters[prefilter_forward], p.filters[prefilter_feedback]));
        state.prefilter.outputs.push(filtered);
        frame[j] = sat16(round_shift(i64{filtered} * state.gain, 12));
    }
    return frame;
}

}  // namespace k41::pump
