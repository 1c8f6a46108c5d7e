#include "modem/datapump/v34/rx/demodulator.h"

#include <algorithm>

namespace k41::pump {
namespace {

constexpr i32 agc_target_power = 8780402;
constexpr int agc_least_mantissa = 0x3000, agc_most_mantissa = 0x6000;

void normalise(CmnAgcState& agc) {
    if (agc.mantissa > agc_most_mantissa) {
        agc.mantissa /= 2;
        ++agc.exponent;
    } else if (agc.mantissa < agc_least_mantissa) {
        agc.mantissa *= 2;
        --agc.exponent;
    }
    agc.exponent = std::clamp(agc.exponent, -8, 12);
}

void count(int& counter, bool up) { counter = std::max(counter + (up ? 1 : -1), 0); }

i32 InterpolatorRun(const std::array<i32, 3>& taps, const Vek32sc* newest, i32 Vek32sc::*part) {
    i64 sum = 0;
    for (unsigned i = 0; i < taps.size(); ++i) sum += i64{taps[i]} * (newest[i].*part);
    return wrap32(round_shift(sum, 31 + 15));
}

// The pulse is symmetric, so its taps meet the samples in either order.
i16 matched_output(const MatchedFilter& filter, DelayLine<i16, v34_pulse_taps + 1>& line, i16 newest) {
    constexpr int q15 = 15, half = 1 << (q15 - 1);
    line.push(newest);
    const i32 sum = newest * filter.taps[0] + Fir16x16(line.data() + 1, filter.later_taps.data(), v34_pulse_taps);
    const i32 quotient = sum >> q15, rest = sum & (2 * half - 1);
    // Up past half, or at half to an even quotient: rest + (quotient & 1) > half says both, without a branch that
    // the samples would make unpredictable.
    return sat16(quotient + static_cast<i32>(rest + (quotient & 1) > half));
}

}  // namespace

void V34HumRun(HumFilterState& state, std::span<i16> samples) {
    constexpr int guard_bits = 8;
    for (i16& x : samples) {
        const i32 y = x * (1 << guard_bits) - 3 * state.a - 3 * state.b;
        state.a += y >> 4;
        state.b += state.a >> 3;
        x = sat16(round_shift(i64{y} * 28551, 15 + guard_bits));
    }
}

void CMNAGCOpen(CmnAgcState& agc, int exponent, int mantissa) {
    agc = {exponent, std::max(mantissa, agc_least_mantissa / 2), 0, agc_target_power, 0};
    normalise(agc);
}

i16 CMNAGCRun(CmnAgcState& agc, i16 x) {
    const i16 y = sat16(round_shift(x * agc.mantissa, 15 - agc.exponent));

    // Both averages run while the gain is held, so that they are up to date when it is let go.
    // A short average of the input leaves the neighbourhood of zero only when there is more than noise on the line.
    constexpr int quiet_mean = 49;
    agc.mean = (15 * agc.mean + x) / 16;
    agc.power -= (agc.power - y * y) >> 3;
    if (agc.step != 0 && agc.mean > quiet_mean) {
        agc.mantissa += CMNFixedPointMul32(CMNFixedPointMul32(agc_target_power - agc.power, agc.mantissa), agc.step);
        normalise(agc);
    }
    return y;
}

void V34ToneDetectorRun(V34ToneDetectorState& detector, PackedCplx16 x) {
    detector.recent.push(x);
    const PackedCplx16 difference = x - detector.recent[3];
    detector.power += (sat32(energy_of(x)) - detector.power) >> 5;
    detector.difference_power += (sat32(energy_of(difference)) - detector.difference_power) >> 5;
    count(detector.repetitions, detector.power / 3 > detector.difference_power);

    // On a tone, a one-tap predictor settles at the tone's step in phase, with a magnitude of one.
    PackedCplx16& w = detector.predictor;
    const PackedCplx16 last = std::exchange(detector.last_difference, difference);
    const Vek32sc change = product_conjugate(difference - rounded(product(last, w), 15), last);
    w = saturated({w.re + round_shift(change.re, 17), w.im + round_shift(change.im, 17)});

    // A tone in the sector where the lines of S fall counts down, and without a floor; nothing but another tone brings
    // the count back up, so a tone that follows has to last as long again before it counts.
    const bool locked = energy_of(w) >> 16 >= 14336;
    const bool line_of_s = w.re <= 8000 && w.im <= -10000;
    if (locked)
        detector.tone += line_of_s ? -1 : 1;
    else if (detector.tone > 0)
        --detector.tone;
}

void V34DemodulatorOpen(V34DemodState& demodulator, int symbol_rate, bool high_carrier) {
    demodulator.carrier = carrier_of(symbol_rate, high_carrier);
    demodulator.matched = {};
    MatchedFilter& matched = demodulator.matched;
    std::ranges::transform(BBFTAPS, matched.taps.begin(), [](i32 tap) { return wrap16(tap); });
    std::ranges::copy(std::span(matched.taps).subspan(1), matched.later_taps.begin());
    matched.later_taps.back() = 0;
    demodulator.detector = {};
}

i16 V34DemodulatorRun(V34DemodState& demodulator, i16 x) {
    const i16 y = CMNAGCRun(demodulator.agc, x);
    demodulator.mixed.push(product_conjugate({y, 0}, demodulator.carrier.next()));
    return y;
}

void V34GetEqSampls(V34DemodState& demodulator, i32 delay, ComplexLms& equaliser) {
    const auto taps = GetInterpolatorTaps(interpolator_sample / 2 - delay);
    MatchedFilter& matched = demodulator.matched;
    for (int k = 0; k < v34_samples_per_symbol; ++k) {
        const Vek32sc* newest = &demodulator.mixed[v34_samples_per_symbol - 1 - k];
        const PackedCplx16 x = {
            matched_output(matched, matched.re, sat16(InterpolatorRun(taps, newest, &Vek32sc::re))),
            matched_output(matched, matched.im, sat16(InterpolatorRun(taps, newest, &Vek32sc::im)))};
        demodulator.filtered.push(x);
        equaliser.push(x);
        demodulator.odd_sample = !demodulator.odd_sample;
        if (demodulator.odd_sample) V34ToneDetectorRun(demodulator.detector, x);
    }
}

bool EqCorrelator(V34DemodState& demodulator) {
    constexpr int lag = 4 * v34_samples_per_symbol;
    i64 likeness = 0;
    for (int k = 0; k < v34_samples_per_symbol; ++k)
        likeness += product_conjugate(demodulator.filtered[k], demodulator.filtered[k + lag]).re;
    return std::exchange(demodulator.anticorrelated, likeness < 0) != (likeness < 0);
}

}  // namespace k41::pump
