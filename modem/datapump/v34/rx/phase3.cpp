// Phase 3 (11.3 of V.34): the modems take turns. The one that listens trains its equaliser on S, PP and TRN; the one
// that sends trains its echo cancellers on MD and TRN.
#include "modem/datapump/v34/rx/fast_equaliser.h"
#include "modem/datapump/v34/rx/handlers.h"

namespace k41::pump {
namespace {

// Of the equaliser's 72 taps. What follows the main one is also the tail filter's work.

constexpr int j_votes_needed = 3;

// Takes a symbol; true, and on to the next row, when it was the row's `length`th.
bool waited(V34RxRecord& rx, int length) {
    V34RxRun(rx);
    if (rx.count < length) return false;
    next_row(rx);
    return true;
}

void schedule_equaliser(V34RxRecord& rx) {
    switch (rx.count) {
    case 150: rx.clock.pll.gains = {21474836, 149130}; break;
    case 450:
        set_equaliser_steps(rx, {6000, 2550});
        rx.clock.pll.gains = {10737418, 81344};
        rx.corrector.pll.gains = {2147483, 3834792};
        break;
    case 700:
        set_equaliser_steps(rx, {6000, 2500});
        rx.corrector.jitter.set_step(100);
        break;
    default: break;
    }
}

void schedule_echo(V34RxRecord& rx) {
    V34EchoCanceller& echo = rx.echo;
    switch (rx.count) {
    case 500: rx.tone_retrains = true; break;
    case 1000: FecoPLLOn(echo); break;
    case 1500: set_echo_step(echo, 4000); break;
    case 2000: set_echo_step(echo, 1600); break;
    default: break;
    }
}

}  // namespace

void ResetTimer(V34RxRecord& rx) { rx.tx->phase_timer = 0; }
void TestState(V34RxRecord& rx) { V34RxRun(rx); }

// ---- The far end's signals.

// The first block is still at the codec's old rate.
void WaitAFESet(V34RxRecord& rx) { rx.block_done = true; }

// Without an MD the gain has only S in which to settle.
void AGCOn(V34RxRecord& rx) { rx.demodulator.agc.step = rx.md_duration > 0 ? 0x27000000 : 0x70000000; }

void ReceiveHDX_S_S(V34RxRecord& rx) {
    V34RxRun(rx);
    if (rx.demodulator.detector.repetitions < s_repetitions) return;
    rx.tx->event = V34RxEvent::s_received;
    move_by(rx, rx.md_duration > 0 ? 1 : 3);
}

// MD is the far end's own affair; another S follows it.
void WaitNextS(V34RxRecord& rx) {
    if (waited(rx, 116)) rx.demodulator.detector.repetitions = 0;
}

void InitEqCorr(V34RxRecord& rx) { EqCorrelator(rx.demodulator); }

void WaitSSbar(V34RxRecord& rx) {
    if (!waited(rx, 180) && EqCorrelator(rx.demodulator)) next_row(rx);
}

void WaitPP(V34RxRecord& rx) {
    rx.demodulator.agc.step = 0;
    waited(rx, 98);
}

// One period of PP just fills the equaliser's window.
void CollectPP(V34RxRecord& rx) {
    constexpr int taps = v34_equaliser_shape.taps;
    V34RxRun(rx);
    if (rx.count % pp_period != 0) return;
    const int collected = rx.count / pp_period * taps;
    rx.equaliser.get_window(v34_equaliser_shape, std::span(rx.pp).subspan(collected - taps));
    if (collected == std::ssize(rx.pp)) next_row(rx);
}

void EqFastTraining(V34RxRecord& rx) {
    std::array<Vek32sc, v34_equaliser_shape.taps> taps;
    const i32 drift = average_periods(rx.pp, taps.size());
    TapsCalcFun(std::span(rx.pp).first<pp_samples>(), taps);
    rx.equaliser.set_taps(taps.data());
    rx.corrector.pll.phase = -drift * pp_main_tap;
    rx.corrector.pll.integrator = sat32(i64{drift} * 3 / 2 * carrier_rate_divisor);
}

// The rest of PP has to pass through the equaliser before decisions mean anything.
void WaitTRN(V34RxRecord& rx) {
    if (!waited(rx, 150)) return;
    set_equaliser_steps(rx, v34_loop::training_steps);
    rx.corrector.jitter.set_step(300);
    rx.corrector.pll.gains = {pll_gain_600th, pll_gain_480th};
}

void InitHDXTRN(V34RxRecord& rx) { rx.count = rx.bits = rx.j_votes = 0; }

void train_on_trn(V34RxRecord& rx) {
    V34TrainingReceiver(rx);
    schedule_equaliser(rx);
}

void WaitJ(V34RxRecord& rx) {
    train_on_trn(rx);
    const u32 latest = rx.bits >> 16;
    rx.j_votes += (latest == j_four_point) - (latest == j_sixteen_point);
    if (abs_32(rx.j_votes) < j_votes_needed) return;
    rx.tx->four_point = rx.j_votes > 0;
    next_row(rx);
}

// The answering modem falls silent now; the calling one goes on into phase 4.
void WaitAfterJ(V34RxRecord& rx) {
    next_row(rx);
    rx.tx->event = V34RxEvent::j_received;
    if (rx.from_answerer()) {
        freeze_receiver(rx);
        rx.corrector.frozen = true;
        return;
    }
    EqFDXOn(rx);
}

// J' counts once the two symbols after it have come in too.
void ReceiveNonJ(V34RxRecord& rx) {
    constexpr int j_prime_at = 32 - 16 - 2 * training_bits(true);
    V34TrainingReceiver(rx);
    if ((rx.bits >> j_prime_at & 0xFFFF) == j_prime) next_row(rx);
}

// ---- This end's echo.

void StartEchoTraining(V34RxRecord& rx) {
    rx.recording_echo = true;
    rx.tone_retrains = false;  // until this end's own signal is cancelled
}

void WaitSendMD(V34RxRecord& rx) {
    V34RxRun(rx);
    if (rx.tx->event == V34RxEvent::sending_md) next_row(rx);
}

void ReceiveNearEcho(V34RxRecord& rx) {
    V34RxRun(rx);
    if (!echo_is_recorded(*rx.echo.near, rx.tx->md_end)) return;
    (rx.tx->short_echo ? NFEchoTapsPreset1 : NFEchoTapsPreset0)(rx.echo_training, rx.echo, rx.tx->md_end);
    rx.recording_echo = false;
    next_row(rx);
}

void NoRsv(V34RxRecord& rx) {
    V34RxRun(rx);
    if (rx.tx->event != V34RxEvent::sending_trn) return;
    set_echo_step(rx.echo, 8000);
    rx.echo.adaptive = true;
    next_row(rx);
}

void HDXEchoTraining(V34RxRecord& rx) {
    if (!waited(rx, 2501)) return schedule_echo(rx);
    rx.tx->event = V34RxEvent::trained;
}

// The cancellers stay as they are from here on: the far end's signal would drown their errors.
void HDXFarEchoTraining(V34RxRecord& rx) {
    constexpr int least_separation = 32, no_echo_db = 98;
    V34EchoCanceller& echo = rx.echo;
    echo.adaptive = echo.tracking = false;
    rx.quality.near_echo_loss = wrap16(GetEchoLoss(echo.near->filters, rx.tx->modulator.gain));
    rx.quality.far_echo_loss =
        wrap16(echo.bulk_delay - echo.near->delay > least_separation ? GetEchoLoss(echo.far, rx.tx->modulator.gain)
                                                                     : no_echo_db);
    rx.quiet_power = rx.demodulator.detector.power + 1;
    next_row(rx);
}

void WaitEnergyUp(V34RxRecord& rx) {
    constexpr int loud_symbols = 6;
    V34RxRun(rx);
    if (rx.demodulator.detector.power / 4 <= rx.quiet_power) --rx.count;
    if (rx.count == loud_symbols) next_row(rx);
}

}  // namespace k41::pump
