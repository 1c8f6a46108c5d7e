/*
 * Steers the sampling instant and the carrier phase, one symbol at a time. The clock loop filters
 * the growth in the equaliser's delay and hands back whole-sample slips. The phase loop learns
 * from the old symbol in a slot and then overwrites it, so that symbol's reference must be in
 * place before the slot comes round again.
 */
#include "modem/datapump/v34/rx/tracking.h"

#include "modem/datapump/v34/rx/demodulator.h"

namespace k41::pump {
namespace {

// The taps are two thirds of a symbol apart, so a sixth of a turn for each is a quarter of the symbol rate.
constexpr std::array<PackedCplx16, 6> sixths = {
    {{16384, 0}, {8192, 14189}, {-8192, 14189}, {-16384, 0}, {-8192, -14189}, {8192, -14189}}};

// How far the equaliser's delay has grown since the last look.
i32 measure_drift(V34ClockRecovery& clock, const ComplexLms& equaliser) {
    std::array<Vek32sc, v34_equaliser_shape.taps> taps;
    equaliser.get_taps(taps.data());
    std::array<Vek32sc, sixths.size()> folded{};
    static_assert(taps.size() % folded.size() == 0);
    // The factors repeat after six taps, so taps six apart are summed first and only six products
    // are needed for each edge.
    for (unsigned i = 0; i < taps.size(); i += folded.size())
        for (unsigned j = 0; j < folded.size(); ++j) folded[j] = folded[j] + taps[i + j];

    Vek32sc upper_sum{}, lower_sum{};
    for (unsigned i = 0; i < folded.size(); ++i) {
        const PackedCplx16 tap = rounded(folded[i], 16);
        upper_sum = upper_sum + product_conjugate(tap, sixths[i]);
        lower_sum = lower_sum + product(tap, sixths[i]);
    }
    const PackedCplx16 upper = rounded(upper_sum, 15), lower = rounded(lower_sum, 15);
    // A turn common to both edges cancels here, while a delay turns them oppositely and adds up:
    // changes of 5 and -3 give 8, 5 and 5 give 0.
    const i64 drift = i64{CMNGetPhaseDifferent(upper, clock.upper)} - CMNGetPhaseDifferent(lower, clock.lower);
    clock.upper = upper;
    clock.lower = lower;
    return sat32(10 * drift);
}

}  // namespace

void V34ClockRecoveryOpen(V34ClockRecovery& clock, int far_clock_ppm) {
    clock = {};
    clock.interval = 1;
    clock.pll.integrator = far_clock_ppm * clock_units_per_ppm;
    clock.pll.rate = q31_one;
}

int V34ClockRecoveryRun(V34ClockRecovery& clock, const ComplexLms& equaliser) {
    if (--clock.countdown <= 0) {
        clock.countdown = clock.interval;
        clock.error = measure_drift(clock, equaliser);
    }
    const i32 delay = CMNPLLFilterRun(clock.pll, clock.error);
    // A delay of 0.6 of a sample gives a slip of 1 and leaves -0.4 in the loop's phase.
    const int slip = (delay > interpolator_sample / 2) - (delay < -interpolator_sample / 2);
    clock.pll.phase -= slip * interpolator_sample;
    return slip;
}

void V34PhaseCorrectorOpen(V34PhaseCorrector& corrector) {
    corrector.pll = {};
    corrector.pll.rate = q31_one / carrier_rate_divisor;
    corrector.jitter.clear_taps();
    corrector.jitter.clear_line();
    corrector.jitter.set_step(0);
}

void V34PhaseCorrectorRun(V34PhaseCorrector& corrector, V34RxSymbol& slot, PackedCplx16 equalised) {
    const i32 carrier = corrector.pll.phase;
    const i32 error = CMNPLLRun(corrector.pll, slot.rotated, slot.reference);
    // The predictor is still run while frozen; its output is dropped and its taps are not adapted,
    // leaving the carrier loop's phase alone.
    i32 jitter = corrector.jitter.run(sat16(round_shift(error, 15)));
    if (corrector.frozen)
        jitter = 0;
    else
        corrector.jitter.adapt(round_shift(CMNGetPhaseDifferent(slot.corrected, slot.reference), 16));

    slot.equalised = equalised;
    slot.phase = carrier + jitter;
    store_whole(slot.rotated, CMNRotateSignal(equalised, carrier));
    store_whole(slot.corrected, CMNRotateSignal(equalised, slot.phase));
}

}  // namespace k41::pump
