/*
 * Turns measured levels into a verdict on robbed bits, pad and law, and then into exact levels.
 * v9xGetDilEndPoint() first sets how many levels are worth comparing; analyse_dil() marks the
 * slots, averages the clean ones and tries to decide the pad from them. If pad_decided stays
 * false, fit_pad_in_slot() has to run for all six slots before calculatePad_all() takes the vote.
 * de_noise_dil() comes last, since it acts on that decision and may overwrite the measured levels
 * that the other steps read.
 */
#include "modem/datapump/pcm/downstream/dil_analysis.h"

#include <cstdlib>
#include <limits>
#include <memory>
#include <numeric>

#include "modem/common/fixed_point.h"
#include "modem/veks/veks.h"

namespace k41::pump {
namespace {

constexpr int first_ucode = V9xDilAnalysis::first_ucode;
using UpperLevels = std::array<i16, V9xDilAnalysis::most_levels>;

UpperLevels upper_levels(const LevelTable& levels) {
    UpperLevels upper;
    std::copy_n(&levels[first_ucode], upper.size(), upper.begin());
    return upper;
}

// ---- Robbed bits

// With its lowest bit overwritten, every second step between Ucodes vanishes.
bool has_robbed_bit(const LevelTable& levels, int length) {
    // Over the full 34 steps a robbed bit makes about 17 vanish, well above the 12 that noise is
    // allowed to cause.
    constexpr int least_true_step = 64, most_chance_ties = 12;
    int ties = 0;
    for (int ucode = first_ucode; ucode < first_ucode + length; ++ucode)
        ties += levels[ucode + 1] - levels[ucode] < least_true_step;
    return ties > most_chance_ties;
}

// Replaces each clean slot's level by the mean of them all, up to the end point; levels above it
// stay as measured. Needs at least one clean slot for the division. The weight shrinks as the
// number of slots grows, so sum * weight stays near 2^30 at most and fits 32 bits.
void average_clean_slots(V9xDilAnalysis& dil, SlotTypes types) {
    const int weight = 32768 / types.clean_count();
    for (int ucode = 0; ucode <= dil.end_point; ++ucode) {
        i32 sum = 0;
        // The sum is complete before the next loop writes, because both work on the same tables.
        for (int slot = 0; slot < frame_slots; ++slot) sum += types.clean(slot) ? dil.levels[slot][ucode] : 0;
        for (int slot = 0; slot < frame_slots; ++slot)
            if (types.clean(slot)) dil.levels[slot][ucode] = wrap16(round_shift(sum * weight, 15));
    }
}

void detectRBS(V9xDilAnalysis& dil, SlotTypes& types) {
    for (int slot = 0; slot < frame_slots; ++slot)
        if (types.clean(slot) && has_robbed_bit(dil.levels[slot], dil.length)) types.set(slot, SlotType::robbed);
    // Waits until all slots have been judged, so that no robbed slot gets into the mean.
    if (types.clean_count() > 1) average_clean_slots(dil, types);
}

// A half-step decoder's levels lie between those of a clean slot, not on them.
void detectBetaCodec(const V9xDilAnalysis& dil, SlotTypes& types) {
    // Summed over 34 levels, so it allows about 71 for each.
    constexpr int most_distance_on_grid = 2432;
    // After the averaging the clean slots agree up to the end point, so the first can stand for
    // them all. There must be one, which analyse_dil() makes sure of.
    const UpperLevels grid = upper_levels(dil.levels[types.first_clean()]);
    for (int slot = 0; slot < frame_slots; ++slot) {
        // Only a slot already marked as robbed can be moved to the half-step type.
        if (types[slot] != SlotType::robbed) continue;
        int distance = 0;
        for (const i16 level : upper_levels(dil.levels[slot]))
            distance += std::abs(level - grid[nearest_index(grid, level)]);
        if (distance > most_distance_on_grid) types.set(slot, SlotType::robbed_half_step);
    }
}

// ---- Intermodulation: a cubic term in the loop, which makes the steps between levels drift with the level

// For the levels from the first Ucode on, in step with their squares and with their cubes.
constexpr UpperLevels imd_u_Law = {826,  898,  973,  1051, 1132, 1216,  1303,  1393,  1533,  1731, 1941, 2162,
                                   2396, 2642, 2900, 3170, 3452, 3745,  4051,  4369,  4699,  5041, 5394, 5760,
                                   6331, 7135, 7987, 8886, 9834, 10830, 11873, 12965, 14104, 0};
constexpr UpperLevels IMDConstants = {404,  458,   516,   579,   648,   721,   800,   884,   1021,  1225, 1454, 1711,
                                      1995, 2310,  2656,  3036,  3449,  3899,  4386,  4912,  5479,  6087, 6739, 7436,
                                      8570, 10252, 12141, 14249, 16588, 19170, 22007, 25111, 28493, 32167};

// The steps double from chord to chord; this brings them all to the size of the largest. Returns their mean, or 0.
int equalise_steps(std::span<int> steps) {
    // Smaller steps are neither doubled nor counted in the mean: they are ties or noise, and
    // doubling would only magnify them.
    constexpr int least_step = 80;
    const int largest = std::ranges::max(steps);
    int sum = 0, count = 0;
    // Doubles while that brings the step closer to the largest. With a largest of 1024, a step of
    // 128 goes through 256 and 512 to 1024 and stops there, since 2048 would be further away.
    for (int& step : steps) {
        while (step >= least_step && std::abs(largest - 2 * step) < std::abs(largest - step)) step *= 2;
        if (step <= least_step) continue;
        sum += step;
        ++count;
    }
    return count ? sum / count : 0;
}

// Fits a straight line to the steps against the squared level, and returns its slope over its intercept.
int cubic_coefficient(std::span<const i16> levels) {
    // A cubic term adds to the slope of the level curve in proportion to the squared level, hence
    // the straight line. Takes from 2 to most_levels levels, as the storage holds one step fewer.
    std::array<int, V9xDilAnalysis::most_levels - 1> storage{};
    const std::span<int> steps = std::span(storage).first(levels.size() - 1);
    for (std::size_t k = 0; k < steps.size(); ++k) steps[k] = levels[k + 1] - levels[k];
    const int mean = equalise_steps(steps);

    i64 n = 0, x = 0, y = 0, xx = 0, xy = 0;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        // Leaves out steps more than an eighth off the mean: a mean of 1000 keeps 875 to 1125.
        // With a mean of 0 nothing is kept, the intercept is 0 and so is the result.
        if (mean == 0 || std::abs(mean - steps[k]) > mean / 8) continue;
        ++n;
        x += imd_u_Law[k];
        y += steps[k];
        xx += imd_u_Law[k] * imd_u_Law[k];
        xy += i64{imd_u_Law[k]} * steps[k];
    }
    // Slope and intercept share the same least-squares denominator, which cancels in their ratio
    // and is never computed. The shift by 26 here and the factor 4 below scale the ratio by 2^28.
    const i64 intercept = (y * xx - x * xy) >> 26;
    return intercept ? sat16((n * xy - x * y) * 4 / intercept) : 0;
}

// The first level is the anchor and stays as it is: imd[0] belongs to the second. length - 1 is at
// most 33, the size of imd.
void subtract_imd(const V9xDilAnalysis& dil, UpperLevels& levels) {
    veksSub_16s_I(dil.imd.data(), &levels[1], dil.length - 1);
}

void correctIMD(V9xDilAnalysis& dil, UpperLevels& levels) {
    constexpr int severe = 603, most_tolerable_error = 100;
    // Only steps that grow with the level are corrected; a negative slope counts as none, which
    // makes the whole correction 0.
    const int coefficient = std::max(0, cubic_coefficient(std::span(levels).first(dil.length)));
    veksMulC_16s_Sfs(IMDConstants.data(), wrap16(coefficient), dil.imd.data(), std::ssize(dil.imd), 17);
    // Beyond this the top levels are given up as well as corrected. A coefficient of 700 gives a
    // correction of 102 at index 29, the nearest to 100, so the end point falls to 72 + 29 = 101.
    // It is never raised.
    if (coefficient > severe)
        dil.end_point = std::min(dil.end_point, first_ucode + nearest_index(dil.imd, most_tolerable_error));
    subtract_imd(dil, levels);
}

// ---- Pad and law

// Tries gains in steps of 0.05 dB for the one that puts the levels nearest to the law's own.
V9xDilAnalysis::PadFit fit_pad(UpperLevels levels, int length, CodecLaw law) {
    // Gains are Q14: 16574 is 0.1 dB above unity and 3269 is 14 dB below it. The ratio, in Q15, is
    // one step of 0.05 dB.
    constexpr i16 highest_gain = 16574, ratio = 32580;
    const int lowest_gain = law == CodecLaw::mu ? 3269 : 8677;  // A-law repeats itself every 6 dB

    V9xDilAnalysis::PadFit best{std::numeric_limits<i32>::max()};
    // The levels are a copy and are scaled in place, step by step along with `gain`, so the two
    // must always change together.
    veksMulC_16s_ISfs(highest_gain, levels.data(), length, 14);
    for (i16 gain = highest_gain; gain > lowest_gain; gain = wrap16(round_shift(gain * ratio, 15))) {
        i64 distance = 0;
        for (const i16 level : std::span(levels).first(length))
            distance += std::abs(level - pcm_Law(law)[ucode_of(law, level)]);
        // A lower gain shrinks the distances too, so they are referred back to the unscaled
        // levels: 1000 at gain 8192 counts as 2000. On equal errors the higher gain, tried first,
        // stays.
        if (const i32 error = sat32((distance << 14) / gain); error < best.error) best = {error, gain};
        veksMulC_16s_ISfs(ratio, levels.data(), length, 15);
    }
    return best;
}

V9xDilAnalysis::PadFits fit_both_laws(const UpperLevels& levels, int length) {
    return {fit_pad(levels, length, CodecLaw::mu), fit_pad(levels, length, CodecLaw::a)};
}

void decide(V9xDilAnalysis& dil, CodecLaw law, int pad_gain) {
    dil.detected_law = law;
    dil.pad_gain = wrap16(pad_gain);
    dil.pad_decided = true;
    dil.de_noising = V9xDilAnalysis::DeNoising::general_case;
}

// A law wins only with less than half the other's error: 400 against 1000 decides, 600 against
// 1000 leaves pad_decided false. The product is 64-bit because an error may be saturated.
void calculatePad(V9xDilAnalysis& dil, const UpperLevels& levels) {
    const auto [mu, a] = fit_both_laws(levels, dil.length);
    if (2 * i64{mu.error} < a.error) decide(dil, CodecLaw::mu, mu.gain);
    if (2 * i64{a.error} < mu.error) decide(dil, CodecLaw::a, a.gain);
}

// The mean of the largest group of gains within 10% of one another, or 0 if there are not three such.
int agreed_gain(const PerSlot<int>& gains) {
    // Starting from a count of 2 demands a group of three, and leaves 0 / 2 = 0 when there is
    // none.
    int best_sum = 0, best_count = 2;
    for (auto seed = gains.begin(); seed != gains.end(); ++seed) {
        int sum = 0, count = 0;
        for (const int gain : std::span(seed, gains.end())) {
            // Compares with the seed, not with every other member. From a seed of 10000, the gains
            // 10500, 10200 and 9500 join and 8000 does not, giving a mean of 10050. A gain of 0
            // fails even against itself, so slots without a fit form no group.
            if (std::abs(*seed - gain) >= *seed / 10) continue;
            sum += gain;
            ++count;
        }
        if (count > best_count) best_sum = sum, best_count = count;
    }
    return best_sum / best_count;
}

// ---- De-noising

void map_ucodes(V9xDilAnalysis& dil, int slot) {
    LevelTable at_codec;
    // Multiplying by the Q14 gain undoes the pad: at 8192, a level of 4000 here was 2000 at the
    // codec.
    veksMulC_16s_Sfs(dil.levels[slot].data(), dil.pad_gain, at_codec.data(), ucode_count, 14);
    std::ranges::transform(at_codec, dil.delivered[slot].begin(),
                           [&](int level) { return ucode_of(dil.detected_law, level); });
}

void deNoiseDIL_GeneralCase(V9xDilAnalysis& dil, SlotTypes types) {
    for (int slot = 0; slot < frame_slots; ++slot) {
        // Has to read the measured levels before the loop below overwrites them.
        map_ucodes(dil, slot);
        const LevelTable& exact = types.off_grid(slot) ? half_step_levels(dil.detected_law) : pcm_Law(dil.detected_law);
        LevelTable& levels = dil.levels[slot];
        for (int ucode = 0; ucode < ucode_count; ++ucode)
            if (levels[ucode] != 0) levels[ucode] = exact[dil.delivered[slot][ucode]];  // 0: it was not in the DIL
        // Puts the pad back, so the exact levels return to the equaliser's scale: 2000 at gain
        // 8192 becomes 4000 again.
        veksDivC_16s_ISfs(dil.pad_gain, levels.data(), ucode_count, -14);
    }
}

}  // namespace

void v9xDILprocessingInit(V9xDilAnalysis& dil, CodecLaw law) {
    std::construct_at(&dil);
    dil.signalled_law = dil.detected_law = law;
}

void v9xGetDilEndPoint(V9xDilAnalysis& dil, i32 gain, i32 peak) {
    const int headroom = sat16(i64{32767 - peak} * mul_q15(gain, q15(0.65)) >> 10);
    dil.end_point = std::clamp(nearest_index(u_LawTbl, headroom), V9xDilAnalysis::lowest_end_point,
                               V9xDilAnalysis::highest_end_point);
    // End point 95 gives 23 levels, while 119 would give 47 and is cut to 34. The lower clamp
    // guarantees 18, enough for the line fit.
    dil.length = std::min(dil.end_point - first_ucode, V9xDilAnalysis::most_levels);
}

void analyse_dil(V9xDilAnalysis& dil, SlotTypes& types) {
    detectRBS(dil, types);
    // Without a clean slot there is no reference to correct or compare with; the pad stays
    // undecided.
    if (types.clean_count() == 0) return;
    UpperLevels common = upper_levels(dil.levels[types.first_clean()]);
    // Must precede the pad fit, which would take the curvature for misfit. It works on a copy, so
    // dil.levels keeps the uncorrected values.
    correctIMD(dil, common);
    calculatePad(dil, common);
    detectBetaCodec(dil, types);
}

void fit_pad_in_slot(V9xDilAnalysis& dil, SlotTypes types, int slot) {
    UpperLevels levels = upper_levels(dil.levels[slot]);
    // Uses the correction that analyse_dil() left in dil.imd.
    if (types.clean(slot)) subtract_imd(dil, levels);
    dil.fits[slot] = fit_both_laws(levels, dil.length);
}

void calculatePad_all(V9xDilAnalysis& dil) {
    // These values stand if neither law wins below: unity gain, mu-law and no de-noising.
    dil.pad_decided = false;
    dil.pad_gain = no_pad;
    dil.detected_law = CodecLaw::mu;
    dil.de_noising = V9xDilAnalysis::DeNoising::disabled;

    for (const CodecLaw law : {CodecLaw::mu, CodecLaw::a}) {
        // The law serves as an index into PadFits, which fit_both_laws() fills with mu first.
        const int own = static_cast<int>(law);
        i64 own_error = 0, other_error = 0;
        PerSlot<int> gains;
        for (int slot = 0; slot < frame_slots; ++slot) {
            own_error += dil.fits[slot][own].error;
            other_error += dil.fits[slot][1 - own].error;
            gains[slot] = dil.fits[slot][own].gain;
        }
        // A milder margin than in calculatePad(), as six slots are added up: 1000 against 1500
        // passes, since 1400 < 1500. Both laws cannot pass at once.
        const bool clearly_better = own_error * 7 / 5 < other_error;
        if (const int gain = agreed_gain(gains); clearly_better && gain) decide(dil, law, gain);
    }
}

void de_noise_dil(V9xDilAnalysis& dil, SlotTypes types) {
    switch (dil.de_noising) {
    case V9xDilAnalysis::DeNoising::general_case: deNoiseDIL_GeneralCase(dil, types); break;
    case V9xDilAnalysis::DeNoising::quick_connect:
        // Only the Ucode mapping is derived, from the pad and law already set; the levels stay as
        // they are.
        for (int slot = 0; slot < frame_slots; ++slot) map_ucodes(dil, slot);
        break;
    case V9xDilAnalysis::DeNoising::disabled:
        for (auto& delivered : dil.delivered) std::iota(delivered.begin(), delivered.end(), u8{0});
        break;
    }
}

}  // namespace k41::pump
