/*
 * Gathers the autocorrelation of the error samples, then solves it for the three taps. After
 * Prectrn_init, Prectrn_comp_R takes the errors one by one in order of time; Prec_coef_comp only
 * reads the sums.
 */
#include "modem/datapump/v34/coding/precoding.h"

namespace k41::pump {
namespace {

void Cor_R(PackedCplx16 a, PackedCplx16 b, Vek32sc& sum) {
    const Vek32sc term = product_conjugate(a, b);
    // The shift gives the sums headroom; being common to all lags, it cancels in the division by
    // R[0].
    sum = {sum32(sum.re, term.re >> 5), sum32(sum.im, term.im >> 5)};
}

// The product needs 64 bits. The divisor must not be zero, which both uses ensure beforehand.
PackedCplx16 ratio_q14(Vek32sc value, i32 divisor) {
    return saturated(
        {static_cast<i32>(i64{value.re} * q14_one / divisor), static_cast<i32>(i64{value.im} * q14_one / divisor)});
}

// Draws the filter's zeros towards the origin until its taps are small enough for the far end's precoder.
void limit(PrecoderTaps& h) {
    constexpr int largest_sum = 22938;
    constexpr std::array<int, 3> shrink = {29491, 26542, 23888};  // the powers of 0.9
    while (cabs_ctls(h[0]) + cabs_ctls(h[1]) + cabs_ctls(h[2]) > largest_sum)
        for (unsigned i = 0; i < h.size(); ++i) h[i] = cplx16(h[i].re * shrink[i] >> 15, h[i].im * shrink[i] >> 15);
}

}  // namespace

void Prectrn_init(PrecodingTrainer& trainer) { trainer = {}; }

void Prectrn_comp_R(PackedCplx16 error, PrecodingTrainer& trainer) {
    Cor_R(error, error, trainer.R[0]);
    for (unsigned lag = 1; lag < trainer.R.size(); ++lag) Cor_R(error, trainer.errors[lag - 1], trainer.R[lag]);
    // Stored last, or lag 1 would pair the error with itself.
    push_front(trainer.errors, error);
}

PrecoderTaps Prec_coef_comp(const PrecodingTrainer& trainer) {
    PrecoderTaps h{};
    // Without energy there is nothing to predict, and R[0] could not serve as divisor.
    if (trainer.R[0].re <= 0) return h;
    std::array<PackedCplx16, 4> r{};
    for (unsigned lag = 0; lag < r.size(); ++lag) r[lag] = ratio_q14(trainer.R[lag], trainer.R[0].re);

    // The share of the energy still unpredicted, in Q28, starting at one.
    i32 residual = q14_one * q14_one;
    for (unsigned order = 0; order < h.size() && residual > 0; ++order) {
        Vek32sc unexplained = product(r[order + 1], {q14_one, 0});
        for (unsigned i = 0; i < order; ++i) unexplained = unexplained + product(h[i], r[order - i]);
        const PackedCplx16 reflection = ratio_q14({-unexplained.re, -unexplained.im}, residual);

        // The update reads the old taps in mirrored order, so it needs a copy.
        const PrecoderTaps lower = h;
        for (unsigned i = 0; i < order; ++i)
            h[i] = lower[i] + rounded(product_conjugate(reflection, lower[order - 1 - i]), 14);
        h[order] = reflection;
        // A reflection of 8192, one half, leaves three quarters. The cap at one keeps the residual
        // from going negative.
        residual -= static_cast<i32>(i64{residual} * std::min(energy_of(reflection), u32{1} << 28) >> 28);
    }
    limit(h);
    return h;
}

}  // namespace k41::pump
