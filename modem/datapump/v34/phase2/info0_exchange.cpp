// The exchange of INFO0 and its recovery (11.2.2 of V.34), and the MH frames that may come in its place.
//
// A modem that hears the far tone without having had INFO0 repeats its own, unacknowledged. That makes the other
// repeat too, and each stops once it has been acknowledged or hears a tone again.
#include "modem/common/duration.h"
#include "modem/datapump/v34/phase2/handlers.h"

namespace k41::pump {
namespace {

constexpr int tone_before_reversal = 2000;
constexpr int tone_longer_than_v8 = (100_ms).at(phase2_sample_rate);
constexpr int mh_silence = 970;
constexpr int mh_silence_when_granting = 2000;

// Repeats INFO0 with the acknowledgement as it stands, and takes away the row's end, so that the
// row cannot run out in the middle of the exchange.
void repeat_own_info0(Ph2State& ph2) {
    tx_UpdateTxBuffer(ph2.tx, PackInfo0(ph2.local));
    ph2.tx.mode = Ph2TxMode::repeat_frame;
    ph2.exchange = Info0Exchange::repeating;
    SeqCtrl(ph2.seq, SEQ_SET_COUNT, until_moved);
}

// The unpacking goes by the same test as the length that Init_Info0_Recv sets. The acknowledgement
// only reaches the far end when INFO0 is packed again.
void accept_info0(Ph2State& ph2) {
    (ph2.pcm_phase2() ? UnpackInfo0d : UnpackInfo0)(ph2.remote, ph2.rx.frame);
    ph2.local.acknowledge = true;
}

// The steps that all roles share.
void follow_exchange(Ph2State& ph2, DpskEvent event) {
    if (ph2.exchange == Info0Exchange::waiting && event == DpskEvent::frame) {
        accept_info0(ph2);
        ph2.exchange = Info0Exchange::received;
    } else if (ph2.exchange == Info0Exchange::repeating) {
        if (event == DpskEvent::frame) {
            // The repeated frame is packed anew after the flag is set, so that it now
            // acknowledges; remote.acknowledge, tested next, is that of the frame just unpacked.
            accept_info0(ph2);
            tx_UpdateTxBuffer(ph2.tx, PackInfo0(ph2.local));
        }
        if ((event == DpskEvent::frame && ph2.remote.acknowledge) ||
            (event == DpskEvent::tone && ph2.local.acknowledge)) {
            ph2.tx.mode = Ph2TxMode::end_repeating;
            ph2.exchange = Info0Exchange::ending;
        }
    } else if (ph2.exchange == Info0Exchange::ending && event == DpskEvent::tone) {
        // The far tone is taken as the sign that the other end has stopped repeating too.
        ph2.exchange = Info0Exchange::received;
    }
}

// A new sync is a request only if the last INFO0 did not acknowledge ours; the frame itself need
// not be waited for.
bool far_end_repeats(const Ph2State& ph2, DpskEvent event) {
    return event == DpskEvent::sync && !ph2.remote.acknowledge;
}

// A retrain on a dead line spends a budget of silence, and then the call is lost.
bool P2EnergyLossCheck(Ph2State& ph2) {
    constexpr i32 least_energy = 60000;
    // mean_energy changes only once in 1024 samples, while the budget moves by one at every call.
    // A signal restores it as fast as silence spends it, up to the full budget.
    const bool alive = ph2.rx.mean_energy > least_energy;
    if (alive)
        ph2.energy_budget = std::min(ph2.energy_budget + 1, phase2_energy_budget);
    else if (ph2.energy_budget > 0)
        --ph2.energy_budget;
    else
        ph2.link_lost = true;
    return alive;
}

// The length alone tells an MH frame from INFO0, which is why Init_Info0_Recv gives the receiver
// both lengths.
bool takes_mh(Ph2State& ph2, DpskEvent event) {
    if (event != DpskEvent::frame || ph2.rx.frame.size() != info_length::mh) return false;
    ph2.hold.report = {UnpackMH(ph2.rx.frame), V92InfoKind::mh_received};
    return true;
}

// Answers MH frames for as long as they come; true once they have stopped.
bool mh_exchange_ends(Ph2State& ph2, int silence) {
    if (takes_mh(ph2, dpsk_GetLastEvent(ph2.rx))) ph2.hold.timer = silence;
    if (ph2.hold.to_send != 0) Send_MH(ph2);
    // The timer counts samples since the last MH frame: with 970, the call that took the frame and
    // the next 969 return here, and the one after ends the row.
    if (ph2.hold.timer-- > 0) return false;
    tx_StartSilence(ph2.tx);
    next_row(ph2);
    return true;
}

}  // namespace

void Send_Info0(Ph2State& ph2) {
    ph2.local.acknowledge = false;
    tx_StartInfo(ph2.tx, PackInfo0(ph2.local));
}

void Init_Info0_Recv(Ph2State& ph2) {
    ph2.local.acknowledge = false;
    dpsk_SetInfoLength(ph2.rx, ph2.pcm_phase2() ? info_length::info0d : info_length::info0, info_length::mh);
    // In a retrain a tone or a reversal can move things on without any INFO0; in `waiting` a tone
    // means that INFO0 was lost.
    ph2.exchange = ph2.retraining ? Info0Exchange::retraining : Info0Exchange::waiting;
}

void Wait_Info0a(Ph2State& ph2) {
    const DpskEvent event = dpsk_GetLastEvent(ph2.rx);
    if (takes_mh(ph2, event)) return jump(ph2, Ph2Sequence::hold_granted);

    switch (ph2.exchange) {
    case Info0Exchange::waiting:
        if (event == DpskEvent::tone) return repeat_own_info0(ph2);
        break;
    case Info0Exchange::retraining:
        // The event is already taken, so whatever is heard while the energy is low is dropped.
        if (!P2EnergyLossCheck(ph2)) return;
        if (event == DpskEvent::reversal) return next_row(ph2);
        if (event != DpskEvent::frame) return;
        accept_info0(ph2);
        return repeat_own_info0(ph2);
    case Info0Exchange::received:
        if (event == DpskEvent::reversal) return next_row(ph2);
        if (far_end_repeats(ph2, event)) return repeat_own_info0(ph2);
        break;
    default: break;
    }
    follow_exchange(ph2, event);
}

void Wait_Info0c(Ph2State& ph2) {
    const DpskEvent event = dpsk_GetLastEvent(ph2.rx);
    if (takes_mh(ph2, event)) return jump(ph2, Ph2Sequence::hold_granted);

    switch (ph2.exchange) {
    case Info0Exchange::waiting:
        // The tone event comes after about 256 steady samples, but here INFO0 is given up for lost
        // only after 100 ms of tone.
        if (event == DpskEvent::tone && dpsk_GetContinuousToneTime(ph2.rx) >= tone_longer_than_v8)
            return repeat_own_info0(ph2);
        break;
    case Info0Exchange::retraining:
        if (!P2EnergyLossCheck(ph2)) return;
        // The tone event returns at every sample, but end_row_after sets the count only while the
        // row has none, so the 2000 samples run from the first.
        if (event == DpskEvent::tone) return end_row_after(ph2, tone_before_reversal);
        if (event != DpskEvent::frame || ph2.pcm) return;
        ph2.local.acknowledge = true;
        return repeat_own_info0(ph2);
    case Info0Exchange::received:
        if (event == DpskEvent::tone) return end_row_after(ph2, ph2.short_phase2 ? 1 : tone_before_reversal);
        if (far_end_repeats(ph2, event) && !(ph2.pcm && ph2.retraining)) return repeat_own_info0(ph2);
        break;
    default: break;
    }
    follow_exchange(ph2, event);
}

void Wait_Info0(Ph2State& ph2) {
    const DpskEvent event = dpsk_GetLastEvent(ph2.rx);
    if (ph2.exchange == Info0Exchange::received && event == DpskEvent::tone) end_row_after(ph2, tone_before_reversal);
    follow_exchange(ph2, event);
}

void Wait_PhaseRev_or_Info0RecoveryRequest(Ph2State& ph2) {
    const DpskEvent event = dpsk_GetLastEvent(ph2.rx);
    if (event == DpskEvent::reversal) return next_row(ph2);
    if (!far_end_repeats(ph2, event)) return;
    repeat_own_info0(ph2);
    jump(ph2, Ph2Sequence::short_info0_again);
}

void Wait_RT(Ph2State& ph2) {
    if (heard(ph2, DpskEvent::tone)) next_row(ph2);
}

void Send_MH(Ph2State& ph2) {
    // to_send is cleared as it is taken, so each request starts the transmitter once; the
    // transmitter does the repeating.
    tx_StartInfo(ph2.tx, PackMH(std::exchange(ph2.hold.to_send, 0)));
    ph2.tx.mode = Ph2TxMode::repeat_frame;
}

void Init_MH_Recv(Ph2State& ph2) {
    ph2.hold.timer = mh_silence;
    dpsk_SetInfoLength(ph2.rx, info_length::mh);
}

void Wait_MH(Ph2State& ph2) {
    if (takes_mh(ph2, dpsk_GetLastEvent(ph2.rx))) next_row(ph2);
}

void Wait_End_MH(Ph2State& ph2) {
    if (mh_exchange_ends(ph2, mh_silence)) ph2.hold.listening = true;
}

void Wait_End_MH_ans(Ph2State& ph2) {
    // This side allows 2000 samples after an MH frame, not 970. The report of that frame then
    // gives way to the end of the hold.
    if (mh_exchange_ends(ph2, mh_silence_when_granting)) ph2.hold.report = {0, V92InfoKind::hold_ended};
}

// The controller ends a hold.
void Wait_ANSam(Ph2State&) {}

}  // namespace k41::pump
