/*
 * Recovers one symbol from each three samples. V90EqRun() filters them together with the earlier
 * decisions, subtracts the predicted noise, slices the result in the current mode and lets the
 * error adjust the taps. The state carries over from symbol to symbol: eq.decision feeds the
 * feedback filter on the next call, and eq.prediction is made one symbol ahead. eq.slot is only
 * read here, so the caller must set it to the symbol's slot before each call.
 */
#include "modem/datapump/pcm/downstream/equaliser.h"

#include <cstdlib>
#include <memory>

#include "modem/common/fixed_point.h"
#include "modem/datapump/dsp/arithmetic.h"
#include "modem/veks/veks.h"

namespace k41::pump {
namespace {

// Decisions on small values are often wrong, and large values are distorted: neither teaches anything.
constexpr int adaptation_floor = 152;
constexpr int adaptation_ceiling = 16000;
constexpr int error_measurement_floor = 1000;

constexpr int mse_period_bits = 10;
// Keeps one wrong decision from upsetting the predictor, and bounds the energy of 96 residuals at
// 96 * 128 * 128, about 1.6 million.
constexpr int residual_limit = 128;
// Fixed, because V90EqCanc() has already worked the real step and the normalisation into the
// error.
constexpr int predictor_library_step = 4096;

struct Slice {
    int point;  // counted from 1; 0 for no decision
    i16 decision;
};

// Index 2 with level 480 becomes point -3 and decision -480 for a negative value. Counting from 1
// gives the first point a sign too; a value of 0 counts as positive.
Slice with_sign_of(i16 value, int index, int level) {
    return value < 0 ? Slice{-(index + 1), wrap16(-level)} : Slice{index + 1, wrap16(level)};
}

// TRN1d is ones through the calling modem's scrambler, from its zero state.
Slice training_slice(V90Equaliser& eq) {
    // Ignores the received value, so it must start exactly with the sequence. From state zero the
    // first 18 bits are ones, which gives 18 negative decisions.
    const int bit = (eq.training_scrambler >> 17 ^ eq.training_scrambler >> 22 ^ 1) & 1;
    eq.training_scrambler = eq.training_scrambler << 1 | bit;
    return with_sign_of(wrap16(-bit), 0, eq.training_level);
}

Slice V90EqTblSlice(const ReferencePoints& points, i16 value) {
    u16 level = 0;
    int index = 0;
    veksFindNearestOne_16u(abs_sat(value), &level, &index, reinterpret_cast<const u16*>(points.levels.data()),
                           points.count);
    return with_sign_of(value, index, level);
}

Slice V90EqAnsPcmSlice(const V90Equaliser& eq, i16 value) {
    // With no column chosen, the value is its own decision and its error is practically 0.
    if (eq.ans_pcm_column < 0) return {0, value};
    PerSlot<i16> candidates;
    // Takes the column's point from all six slots and picks the nearest level, so the result does
    // not depend on eq.slot.
    for (int slot = 0; slot < frame_slots; ++slot) candidates[slot] = eq.references[slot].levels[eq.ans_pcm_column];
    return with_sign_of(value, eq.ans_pcm_column, candidates[nearest_index(candidates, abs_sat(value))]);
}

Slice V90EqSlice(V90Equaliser& eq, i16 value) {
    switch (eq.slicing) {
    case Slicing::training_signs: return training_slice(eq);
    case Slicing::dil: return {value < 0 ? -1 : 1, eq.dil.V90EqDilSlice(value, eq.slot)};
    case Slicing::table: return V90EqTblSlice(eq.references[eq.slot], value);
    case Slicing::ans_pcm: return V90EqAnsPcmSlice(eq, value);
    case Slicing::none: break;
    }
    return {0, value};
}

// The feed-forward and feedback filters together, Q16.
i32 filter(V90Equaliser& eq, const SymbolTriplet& samples) {
    i32 forward = 0, back = 0;
    // All three samples go in before the single output is taken. The feedback filter takes in the
    // last symbol's decision only now, so V90EqRun() must leave its final choice in eq.decision.
    for (const i16 sample : samples) veksFIRLMSMRPutVal32s_16s(sample, eq.filters->feed_forward);
    veksFIRLMSMROne32s_16s(&forward, eq.filters->feed_forward);
    veksFIRLMSMROneVal32s_16s(eq.decision, &back, eq.filters->feedback);
    return sat32(4 * (i64{forward} + back));
}

// Stops at -32767 so that the magnitude also fits 16 bits.
i16 whole_part(i64 q16) { return std::max<i16>(sat16(round_shift(q16, 16)), -32767); }

void update_taps(VekFirLmsMrState* filter, int step, i32 error) {
    if (step == 0) return;
    veksFIRLMSMRSetMu32s_16s(filter, step);
    veksFIRLMSMRUpdateTaps32s_16s(error, filter);
}

// Normalised LMS on the residual: predicts the next symbol's noise from the last 96.
void V90EqCanc(V90Equaliser& eq, i32 residual) {
    // The OR keeps the shift above zero when the residuals are silent.
    const int normalisation = findMSB_32u(round_shift(eq.residual_energy, 11) | 2);
    // eq.prediction still holds the forecast for this very symbol, so the taps must be updated
    // before the new residual goes in.
    const i64 error = i64{residual - (eq.prediction >> 16)} * 16 * eq.predictor_step;
    if (eq.predictor_step != 0)
        update_taps(eq.filters->predictor, predictor_library_step, sat16(round_shift(error, normalisation)));

    const i16 input = wrap16(std::clamp(residual, -residual_limit, residual_limit));
    // Read before the push drops it, so that the running energy covers just the residuals in the
    // window.
    const i16 oldest = eq.residuals[V90WorkMem::predictor_taps - 1];
    eq.residual_energy += input * input - oldest * oldest;
    eq.residuals.push(input);
    veksFIRLMSMROneVal32s_16s(input, &eq.prediction, eq.filters->predictor);
    eq.prediction *= 2;
}

// `error` is in 1/32.
void measure(V90Equaliser& eq, i32 error) {
    eq.error_energy += (error * error - eq.error_energy) >> 6;
    const int magnitude = std::abs(eq.value);
    if (magnitude <= error_measurement_floor || magnitude >= adaptation_ceiling) return;

    // Shifting by 10 turns squared 1/32 units into whole ones: an error of 64 is 2 units and adds
    // 4. Even 1024 of the largest errors fit 32 bits.
    eq.error_sum += round_shift(error * error, 10);
    if (++eq.error_count < 1 << mse_period_bits) return;
    // Never 0: distances and rates are measured against it.
    eq.mse = std::max<i16>(1, sat16(round_shift(eq.error_sum, mse_period_bits)));
    eq.error_sum = eq.error_count = 0;
}

void reset(VekFirLmsMrState* filter, const i32* taps) {
    veksFIRLMSMRSetTaps32s_16s(filter, taps);
    veksFIRLMSMRSetDlyLine32s_16s(filter, nullptr, 0);
}

}  // namespace

// Goes through the Ucodes upwards and closes the gaps: a mask of 40, 50 and 60 gives three points,
// of which the second is Ucode 50.
ReferencePoints setReferencePointsSlot(const LevelTable& levels, const UcodeMask& mask) {
    ReferencePoints points;
    for (int ucode = 0; ucode < ucode_count; ++ucode)
        if (mask.has(ucode)) points.levels[points.count++] = levels[ucode];
    return points;
}

// Keeps a pointer to the filters, which must outlive the equaliser. The stored feedback taps are
// not loaded here; set_feedback() does that.
void v9xEqualizerInit(V90Equaliser& eq, const V90WorkMem& filters, CodecLaw law, const EqualiserTaps& taps) {
    std::construct_at(&eq);
    eq.filters = &filters;
    eq.training_level = pcm_Law(law)[training_ucode];
    reset(filters.feed_forward, taps.feed_forward.data());
    reset(filters.feedback, nullptr);
    reset(filters.predictor, taps.predictor.data());
}

void V90EqRun(V90Equaliser& eq, const SymbolTriplet& samples) {
    const i32 filtered = filter(eq, samples);
    const i64 output = i64{filtered} - (eq.predictor_on ? eq.prediction : 0);
    eq.value = whole_part(output);

    const Slice slice = V90EqSlice(eq, eq.value);
    const bool off_grid = eq.slot_types.off_grid(eq.slot);
    eq.sliced[eq.slot] = wrap16(slice.point);
    // An off-grid slot's levels are not in the table, so its value is fed back instead of a wrong
    // point.
    eq.decision = off_grid ? eq.value : slice.decision;
    // The residual is taken before the prediction is subtracted, since the predictor has to learn
    // the whole noise and not what it left over.
    if (eq.predictor_on) V90EqCanc(eq, whole_part(filtered) - eq.decision);

    const int magnitude = std::abs(eq.value);
    if (eq.slicing == Slicing::table && (magnitude < adaptation_floor || off_grid)) {
        eq.decision = eq.value;
        return;
    }
    // From Q16 down to 1/32: 2 units off gives 131072 >> 11 = 64. The limits let measure() square
    // it in 32 bits.
    const i32 error = std::max<i16>(sat16(round_shift((i64{eq.decision} << 16) - output, 11)), -32767);
    measure(eq, error);
    // Comes after measure(), so a distorted value still counts in error_energy, but it moves no
    // taps and is fed back undecided.
    if (magnitude > adaptation_ceiling) {
        eq.decision = eq.value;
        return;
    }
    update_taps(eq.filters->feed_forward, eq.steps.feed_forward, error);
    update_taps(eq.filters->feedback, eq.steps.feedback, error);
}

void V90EqGet(const V90Equaliser& eq, EqualiserTaps& taps) {
    veksFIRLMSMRGetTaps32s_16s(eq.filters->feed_forward, taps.feed_forward.data());
    veksFIRLMSMRGetTaps32s_16s(eq.filters->feedback, taps.feedback.data());
    veksFIRLMSMRGetTaps32s_16s(eq.filters->predictor, taps.predictor.data());
}

void clear_feed_forward_taps(V90Equaliser& eq) { veksFIRLMSMRSetTaps32s_16s(eq.filters->feed_forward, nullptr); }

// Expects at least one decision, oldest first. The last goes to eq.decision instead of the delay
// line, because filter() pushes it at the next symbol and it would otherwise enter twice.
void set_feedback(V90Equaliser& eq, const EqualiserTaps& taps, std::span<const i16> decisions) {
    veksFIRLMSMRSetTaps32s_16s(eq.filters->feedback, taps.feedback.data());
    for (const i16 decision : decisions.first(decisions.size() - 1))
        veksFIRLMSMRPutVal32s_16s(decision, eq.filters->feedback);
    eq.decision = decisions.back();
}

}  // namespace k41::pump
