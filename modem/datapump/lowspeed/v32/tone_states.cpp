// The V.32 receiver during the opening tones. Each end hears the other's tone beside its own echo, times the round trip
// between two phase reversals, and places its far echo canceller by it.
#include "modem/datapump/lowspeed/tones/notches.h"
#include "modem/datapump/lowspeed/v32/states.h"

namespace k41::pump::v32 {
namespace {

constexpr int on_ratio = 3;

// The echo of this end's own reversal rings in the notches for a while, and no answer can come within two turn-rounds:
// a reversal heard this soon after this end's own is not the far end's (samples).
constexpr int calling_reversal_guard = 230, answering_reversal_guard = 256;

// A reversal rings through a notch: for a moment more comes out of it than goes in.
template <int Notches>
bool has_reversed(const NotchRatioDetector<Notches>& detector) {
    return detector.input_power < detector.notch_power;
}

void place_far_echo(V32Modem& modem) {
    modem.echo.place_far_window((modem.exchange.round_trip - 2 * turn_round_samples) / samples_per_symbol);
}

// ---- The calling modem.

// Returns the sample without this end's own 1800 Hz, at a steady level.
i32 condition(ToneReceiver& tones, i32 sample) {
    const i32 notched = 2 * bq_fil(tones.own_tone_notch, p1notch_1800_7200, sample / 2);
    const i32 energy = power({notched, 0});
    tones.recent_energy += (energy - tones.recent_energy) >> 4;
    const i32 levelled = RunAGC_S(tones.agc, notched);
    AdaptV32AGC(tones.agc);
    return levelled;
}

void await_ac(L1Context& ctx, i32 sample) {
    V32Receiver& rx = ctx.v32.rx;
    const bool retraining = ctx.v32.retrains > 0;
    if (rx.countdown > 0)
        --rx.countdown;
    else if (dToneDetectSampleRate(rx.tones.ac, sample, retraining ? 256 : 96))
        rx.enter(RxState::await_ca, retraining ? 48 : 256);
    else if (!retraining)
        Pn2330c415(ctx, sample);
}

void await_ca(V32Modem& modem, i32 sample) {
    V32Receiver& rx = modem.rx;
    const bool steady = dToneDetectSampleRate(rx.tones.ac, sample, 48);
    if (rx.countdown > 0) {
        rx.countdown = steady ? 0 : rx.countdown - 1;
    } else if (has_reversed(rx.tones.ac)) {
        modem.tx.counter = 1;
        rx.enter(RxState::await_ac_again, calling_reversal_guard);
    }
}

void await_ac_again(V32Modem& modem, i32 sample) {
    V32Receiver& rx = modem.rx;
    dToneDetectSampleRate(rx.tones.ac, sample, 48);
    if (++modem.exchange.round_trip <= rx.countdown || !has_reversed(rx.tones.ac)) return;

    place_far_echo(modem);
    modem.tx.enter(TxState::await_r1);
    rx.tones.ac_energy = rx.tones.recent_energy;
    rx.enter(RxState::await_gap, modem.exchange.round_trip - turn_round_samples);
}

// AC would pass for S, so S is not looked for until the short silence between them.
void await_gap(V32Receiver& rx) {
    if (--rx.countdown > 0 || rx.tones.recent_energy >= rx.tones.ac_energy / 2) return;
    rx.awaited = RateSignal::r1;
    listen_for_s(rx, 96);
}

// ---- The answering modem.

void arm_aa_detector(ToneReceiver& tones, int smoothing) {
    ntdInit(tones.aa, p1notch_1800_7200, on_ratio, 1);
    tones.aa.smoothing = smoothing;
}

// AA heard: the receiver hears it out, and the transmitter's AC (when it sends it) is now its answer.
void hear_out_aa(V32Modem& modem) {
    modem.exchange.aa_heard = true;
    arm_aa_detector(modem.rx.tones, 2);
    modem.rx.enter(RxState::hear_aa);
}

void await_aa(L1Context& ctx, bool aa) {
    if (!aa) return;
    V32Modem& modem = ctx.v32;
    if (modem.tx.state == TxState::await_aa)
        modem.tx.enter(TxState::ac, ctx.connect.startup == StartupKind::v8_automode ? 128 : 256);
    hear_out_aa(modem);
}

void await_cc(L1Context& ctx) {
    constexpr int longest_round_trip = sample_rate;
    V32Modem& modem = ctx.v32;
    const int elapsed = ++modem.exchange.round_trip;
    if (elapsed > longest_round_trip) {
        InitV32RT(ctx);
    } else if (elapsed > answering_reversal_guard && has_reversed(modem.rx.tones.aa)) {
        place_far_echo(modem);
        modem.tx.counter = 2 + modem.tx.counter % 2;  // CA ends on a whole pair
        modem.rx.enter(RxState::await_cc_end, elapsed);
    }
}

void await_cc_end(V32Receiver& rx) {
    if (--rx.countdown == 0 || rx.tones.adjuster.hears_nothing()) rx.enter(RxState::idle);
}

}  // namespace

void listen_for_ac(V32Receiver& rx, int deaf_samples) {
    dtdInit(rx.tones.ac, notch600, notch3000, on_ratio, 1);
    rx.enter(RxState::await_ac, deaf_samples);
}

void listen_for_aa(V32Receiver& rx, int smoothing) {
    arm_aa_detector(rx.tones, smoothing);
    rx.enter(RxState::await_aa);
}

// The calling modem asks for a retrain with AA amid data. It has been heard for long enough to answer it at once.
void retrain_on_aa(L1Context& ctx) {
    constexpr int ac_symbols = 128;
    InitV32RT(ctx);
    ctx.v32.tx.enter(TxState::ac, ac_symbols);
    hear_out_aa(ctx.v32);
}

bool Detect_AA(ToneReceiver& tones, i32 sample, int need) {
    return nToneDetectSampleRate(tones.aa, GainAdjust(tones.adjuster, sample), need);
}

void receive_tones(L1Context& ctx, i32 sample) {
    V32Modem& modem = ctx.v32;
    ToneReceiver& tones = modem.rx.tones;
    // In a retrain the far end may still be sending data, which can pass for AA for a few milliseconds.
    const int need = modem.retrains > 0 ? turn_round_samples : 32;
    const bool aa = modem.answering() && Detect_AA(tones, cleanse(tones.cleanser, sample), need);
    if (!modem.answering()) sample = condition(tones, sample);

    // The level of the far end's tones, from the reversal that times the round trip on, is a start for S.
    if (modem.rx.state == RxState::await_ac_again || modem.rx.state == RxState::await_gap ||
        modem.rx.state == RxState::await_cc)
        AdaptV32AGC(modem.rx.agc);

    switch (modem.rx.state) {
    case RxState::await_ac: return await_ac(ctx, sample);
    case RxState::await_ca: return await_ca(modem, sample);
    case RxState::await_ac_again: return await_ac_again(modem, sample);
    case RxState::await_gap: return await_gap(modem.rx);
    case RxState::await_aa: return await_aa(ctx, aa);
    case RxState::await_cc: return await_cc(ctx);
    case RxState::await_cc_end: return await_cc_end(modem.rx);
    default: return;
    }
}

}  // namespace k41::pump::v32
