// The V.22bis receiver at the symbol rate: equaliser, carrier tracking, decisions, and the detectors of the
// hand-shake's signals.
#include "modem/common/const_math.h"
#include "modem/common/fixed_point.h"
#include "modem/datapump/lowspeed/qam/carrier.h"
#include "modem/datapump/lowspeed/v22/receiver.h"

namespace k41::pump::v22 {
namespace {

constexpr i32 unit = 1843;

// Turned by the angle from (3, 1) to the diagonal, the four points lie in the middle of their quadrants.
Symbol V22bDetector4(Iq y) { return {quadrant_of(y * Iq{2, 1}), slow_point}; }

Symbol V22bDetector16(Iq y) {
    const int quadrant = quadrant_of(y);
    const Iq folded = quarter_turns(y, -quadrant);
    return {quadrant, (folded.i >= 2 * unit) | (folded.q >= 2 * unit) << 1};
}

// The angle from y to the decision, 2^17 to the turn.
i32 V22bNormPhaseError(Iq y, Iq decision) {
    constexpr i64 per_radian = cmath::round(0x10000 / cmath::pi);
    return sat16(cross(y, decision) * per_radian / power(decision));
}

void V22bCarrierTracker(CarrierTracker& tracker, i32 phase_error, int caution) {
    constexpr i32 widest_offset = phase_step(25, 600);
    tracker.integrator = sat32(tracker.integrator + i64{2} * phase_error * (tracker.integral_gain >> caution));
    const i32 turn = phase_error * tracker.proportional_gain + (tracker.integrator >> 16) * widest_offset;
    tracker.phase = static_cast<u16>(tracker.phase + round_shift(turn, 15));
}

void V22bPatternDetector(V22bReceiver& rx, u32 bit) {
    rx.ones_run = bit ? std::min(rx.ones_run + 1, 900) : 0;
    if (rx.ones_run > 32 && rx.control.sixteen_points) rx.status.ones_at_2400 = true;
    if (rx.ones_run > 64) rx.status.scrambled_ones = true;
}

// Counts half symbols for which a condition has held, and says whether they are `enough` to believe it.
bool has_lasted(int& run, bool condition, int enough) {
    run = condition ? std::min(run + 1, enough) : 0;
    return run == enough;
}

// Unscrambled ones and S1 last 100 ms or more: 120 half symbols, of which an S1 from either end passes the test for
// 107 or more in a row on every test channel. Random data at 2400 bit/s passes it too, by chance, for runs of up to
// 26 half symbols: a count of 25 took data for S1, and started a retrain, about once in an hour and a half of data.
// Unscrambled ones come only in the hand-shake, where nothing is taken for them.
constexpr int unscrambled_ones_half_symbols = 25;
constexpr int s1_half_symbols = 50;

}  // namespace

void V22bDetector(V22bReceiver& rx) {
    const Iq turn = phasor(rx.tracker.phase);
    const Iq y = rotated(clipped(rx.taps.filter(rx.equaliser_line)), turn);
    rx.symbol = rx.control.sixteen_points ? V22bDetector16(y) : V22bDetector4(y);
    // A symbol off those points outweighs many on them: at 2400 bit/s three in four are off.
    if (rx.control.sixteen_points)
        rx.slow_points =
            rx.symbol.point == slow_point ? std::min(rx.slow_points + 1, 0x7FFF) : std::max(rx.slow_points - 8, 0);

    const Iq decision = position_of(rx.symbol, unit);
    const Iq error = clipped(decision - y);
    rx.mean_error += (power(error) / 2 - rx.mean_error) >> 3;

    // In a burst of noise the decisions are guesses. Learning little from them leaves the receiver in step afterwards.
    constexpr i32 guessing_above = unit * unit / 6;
    const int caution = rx.control.deliver && rx.mean_error > guessing_above ? 5 : 0;
    rx.taps.adapt<1>(rx.equaliser_line, rounded(rotated(error, conjugate(turn)) * (rx.equaliser_step >> caution), 15));
    V22bCarrierTracker(rx.tracker, V22bNormPhaseError(y, decision), caution);
}

void V22bDecoder(V22bReceiver& rx, UrtState& framer) {
    const u32 quadbit = v22bGraybinTbl[(rx.symbol.quadrant - rx.last_quadrant) & 3] << 2 | rx.symbol.point;
    rx.last_quadrant = rx.symbol.quadrant;

    u32 bits = 0;
    for (int n = 0; n < rx.bits_per_symbol; ++n) {
        const u32 bit = rx.descrambler.descramble(quadbit >> (3 - n) & 1);
        V22bPatternDetector(rx, bit);
        bits |= bit << n;
    }
    if (rx.control.deliver) UrtRxData(framer, rx.bits_per_symbol, bits);
}

void V22bRxUSB1Detector(V22bReceiver& rx) {
    RepetitionDetector& d = rx.repetition;
    const Iq now = rx.equaliser_line.ago(0);
    const Iq two_symbols_ago = rx.equaliser_line.ago(4);
    d.energy += (power(now + rx.equaliser_line.ago(1)) - d.energy) >> 2;
    d.sum_energy += (power(now + two_symbols_ago) - d.sum_energy) >> 2;
    d.difference_energy += (power(now - two_symbols_ago) - d.difference_energy) >> 2;

    rx.status.unscrambled_ones =
        has_lasted(d.reversed_run, rx.status.signal && d.sum_energy < d.energy / 4, unscrambled_ones_half_symbols);
    rx.status.s1 = has_lasted(d.repeated_run, rx.status.signal && d.difference_energy < d.energy / 4, s1_half_symbols);
    if (rx.status.s1) rx.status.s1_latch = true;
}

}  // namespace k41::pump::v22
