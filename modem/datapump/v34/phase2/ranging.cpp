// The rows that send and time the signals of phase 2: tones and their reversals, the round trip, the probes.
#include <algorithm>

#include "modem/common/duration.h"
#include "modem/datapump/v34/phase2/handlers.h"

namespace k41::pump {
namespace {

// Supplies the sequencer rows that start signals, wait for the far end's answers and measure the
// round trip. They run against the sample that the block pump has just put through the receiver,
// and move on with next_row or jump. Start_RTD and Calculate_RTD produce rtd, which then stretches
// the later time limits; timer and delay are shared, so a row that charges one replaces what an
// earlier row left there.
constexpr int samples(Duration time) { return time.at(phase2_sample_rate); }

constexpr int turnaround = samples(40_ms);  // from a reversal's arrival to the departure of its answer
constexpr i16 low_guard_amplitude = 3464;
// 20600 / 16384 is 1.257, or 1.99 dB.
constexpr i16 two_db_more = 20600;  // Q14

void give_up_ranging(Ph2State& ph2) {
    // Turned off so that the expired timer does not count as a time-out in the next sequence too.
    ph2.timer = phase2_timer_off;
    jump(ph2, Ph2Sequence::lost_reversal);
}

// The probe ends with the far end's tone, or with the timer.
bool probe_is_over(Ph2State& ph2) {
    const bool over = timed_out(ph2) || heard(ph2, DpskEvent::tone);
    if (over) dpsk_NotchFilterOn(ph2.rx, false);
    return over;
}

}  // namespace

void begin_recovery(Ph2State& ph2) {
    ph2.recovering = true;
    // Uses the rtd of the earlier ranging: 960 samples give 1920 + 38400 = 40320, or 4.2 s.
    ph2.timer = 2 * ph2.rtd + samples(4_s);
}

void retrain_in_phase2(Ph2State& ph2) {
    ph2.timer = phase2_timer_off;
    ph2.retrain_type = RetrainType::full;
    // While this is set, Wait_Carrier no longer goes back to the start on a frame.
    ph2.retraining = true;
    ph2.recovering = false;
    jump(ph2, Ph2Sequence::retrain);
}

void Discard_Samples(Ph2State&) {}

// The far end's MD could pass for a tone. Its INFO1c shows that it has heard the marks already.
void Discard_MDLength(Ph2State& ph2) {
    // A unit is 336 samples, so a length of 8 waits 2688, or 280 ms.
    end_row_after(ph2, ph2.info1c.md_length * samples(35_ms));
    if (heard(ph2, DpskEvent::sync)) next_row(ph2);
}

void Send_Silence2(Ph2State& ph2) { tx_StartSilence(ph2.tx); }
void Send_Tone(Ph2State& ph2) { tx_StartTone(ph2.tx); }
void Send_PhaseRev(Ph2State& ph2) { tx_MakePhaseRev(ph2.tx); }
void Send_Infomarks(Ph2State& ph2) { tx_StartInfomarks(ph2.tx); }
void On_GuardLow(Ph2State& ph2) { tx_TurnGuard(ph2.tx, low_guard_amplitude); }
void EnableAdditionalTxGain(Ph2State& ph2) { ph2.tx.gain = two_db_more; }
void DisableAdditionalTxGain(Ph2State& ph2) { ph2.tx.gain = q14_one; }

void Send_L1(Ph2State& ph2) {
    tx_StartL1(ph2.tx);
    dpsk_NotchFilterOn(ph2.rx, true);
}

void Send_L2(Ph2State& ph2) {
    ph2.timer = ph2.rtd + samples(ph2.calling ? 850_ms : 800_ms);
    tx_StartL2(ph2.tx);
}

void Start_MainSeq(Ph2State& ph2) { jump(ph2, Ph2Sequence::main); }

void ChargeRecovery3Timer(Ph2State& ph2) { ph2.timer = samples(2_s); }

void Start_RTD(Ph2State& ph2) {
    // The block loop advances only a positive count, so 1 starts it and 0 stops it.
    ph2.round_trip = 1;
    ph2.recovering = false;
    ChargeRecovery3Timer(ph2);
}

void Calculate_RTD(Ph2State& ph2) {
    if (timed_out(ph2)) return give_up_ranging(ph2);
    if (!heard(ph2, DpskEvent::reversal)) return;
    // With own_delay 300, a count of 1644 leaves 1644 - 300 - 384 = 960 samples, or 100 ms. A
    // count below the fixed delays gives 0.
    ph2.rtd = std::max(std::exchange(ph2.round_trip, 0) - ph2.own_delay - turnaround, 0);
    ph2.timer = ph2.rtd + samples(900_ms);
    next_row(ph2);
}

void Init_OwnDelay(Ph2State& ph2) { ph2.delay = ph2.own_delay - 1; }
// With own_delay 300 this leaves 83. If own_delay uses up the whole turnaround, Wait_Delay ends on
// its first call.
void Init_AddDelay(Ph2State& ph2) { ph2.delay = turnaround - 1 - ph2.own_delay; }

void Wait_Delay(Ph2State& ph2) {
    if (--ph2.delay <= 0) next_row(ph2);
}

void Wait_Carrier(Ph2State& ph2) {
    if (timed_out(ph2)) return end_row_after(ph2, turnaround);
    const DpskEvent event = dpsk_GetLastEvent(ph2.rx);
    if (event == DpskEvent::tone) next_row(ph2);
    if (event == DpskEvent::frame && !ph2.retraining) jump(ph2, Ph2Sequence::start);  // it is still asking for INFO0
}

void Wait_PhaseRev(Ph2State& ph2) {
    if (timed_out(ph2)) return retrain_in_phase2(ph2);
    if (heard(ph2, DpskEvent::reversal)) next_row(ph2);
}

// Unlike Wait_PhaseRev, a missing reversal does not force a retrain here; the sequence goes on
// either way.
void Wait_PhaseRev6(Ph2State& ph2) {
    if (heard(ph2, DpskEvent::reversal) || timed_out(ph2)) next_row(ph2);
}

void Wait_ToneA(Ph2State& ph2) {
    if (!probe_is_over(ph2)) return;
    // The timer rests at 0, so asking again tells a time-out from a tone.
    if (timed_out(ph2)) return retrain_in_phase2(ph2);
    next_row(ph2);
}

void Wait_ToneB(Ph2State& ph2) {
    if (!probe_is_over(ph2)) return;
    if (timed_out(ph2)) {
        Send_Tone(ph2);
        return give_up_ranging(ph2);
    }
    ph2.timer = 2 * ph2.rtd + samples(2_s);
    next_row(ph2);
}

// Borrows the receiver's filters, so dpsk_InitReceiver must have run before.
void Init_Analiser(Ph2State& ph2) { ChAn_Init(ph2.analyser, *ph2.rx.filters); }

void Analise_Chirp(Ph2State& ph2) {
    if (!ChAn_ChirpAnaliser(ph2.analyser, ph2.sample, ph2.dc)) return;
    DecBl_MakeDecision(ph2.analyser, ph2.decision);
    next_row(ph2);
}

void Analise_Chirp1(Ph2State& ph2) {
    DecBl_MakeDecision1(ph2.analyser, ph2.decision);
    next_row(ph2);
}

// Deeper buffering brings a silence of its own.
void ChargePhase2Phase3SilenceCounter(Ph2State& ph2) { ph2.delay = 1 + (ph2.dynamic_buffering ? 0 : samples(30_ms)); }

void Send_SilenceFollowedByNextPhase(Ph2State& ph2) {
    tx_StartSilence(ph2.tx);
    // Tests before it decrements: a delay of 1 lasts two calls, and 289 lasts 290.
    if (ph2.delay-- <= 0) next_row(ph2);
}

// Only raises the flag; Ph2DataPump acts on it after the block.
void Exit_Phase2(Ph2State& ph2) { ph2.finished = true; }

}  // namespace k41::pump
