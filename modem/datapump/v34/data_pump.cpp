// The block pump of V.34 from phase 3 on. Around the receiver and the transmitter it watches the signal, the time-outs
// and the error, and starts whatever they call for: a change of rate, a retrain, or the end of the call.
#include <algorithm>

#include "modem/datapump/shell/pump.h"
#include "modem/datapump/v34/rx/handlers.h"

namespace k41::pump {
namespace {

using State = V34PumpState;

// clang-format off
constexpr V34TxRow Rr_TX_tbl[] = {
    SEQ_ROW(InitRRTimer, 1),
    V34_TX_S_AND_S_BAR,
    SEQ_ROW(Init_TRN, 1),
    SEQ_ROW(Send_TRN, until_moved),
    V34_TX_MP_AND_DATA,
};
// clang-format on

bool in_data_mode(const V34Modem& v34) {
    return v34.tx.sending_data && v34.tx.receiving_data && v34.tx.state == State::running;
}

bool has_mcc(const V34TxRecord& tx) { return tx.params.extension & mcc_option::enabled; }

void supervise_signal(V34RxRecord& rx) {
    constexpr int lost_level = -43, blocks_to_give_up = 102;
    const bool lost = rx.mode != V34RxMode::training && rx.level <= lost_level;
    rx.lost_blocks = std::clamp(rx.lost_blocks + (lost ? 1 : -1), 0, blocks_to_give_up);
    if (rx.lost_blocks == blocks_to_give_up) request_retrain(rx, RetrainType::v34);
}

void listen_for_call_waiting(L1Context& ctx) {
    if (ctx.v34.tx.loop_back) return;
    const CwResult tone = CWDetect(ctx.v34.rx.scaled, ctx.cwDet, CwMode::v34);
    LY2SetCWCIDMem(*ctx.cram, 0, ctx.v34.rx.mode == V34RxMode::training ? 0 : raw(tone));
}

void supervise_rate(V34Modem& v34) {
    V34TxRecord& tx = v34.tx;
    if (tx.state == State::change_rate) {
        tx.state = State::running;
        MCCRenegStart(v34.rx);
    }
    if (!in_data_mode(v34)) return;

    const RateVerdict verdict = V34RenegRun(v34.rx.supervisor, host_rate_limit(v34.rx));
    if (verdict == RateVerdict::raise && has_mcc(tx)) {
        if (!MCCRenegStart(v34.rx)) v34.rx.supervisor.recommended = v34.rx.decoder.params.rate;
    } else if (verdict != RateVerdict::keep) {
        tx.state = State::renegotiate;
    }
    // While this end's own update goes out, and until its rate is in force, the far end's answer can be delayed by it.
    const MccTransmitter& mcc = tx.mcc;
    const bool updating = (mcc.queued && mcc.queued->type == MccType::rate_update) || mcc.frames_to_change > 0;
    if (tx.mcc.answer_timeout > 0 && !updating && --tx.mcc.answer_timeout == 0) tx.state = State::renegotiate;
}

// A symbol rate at which training has failed is not offered again.
void supervise_timer(L1Context& ctx) {
    V34TxRecord& tx = ctx.v34.tx;
    if (tx.phase_timer == 0 || --tx.phase_timer > 0) return;
    tx.state = State::retrain;
    if (tx.params.symbol_rate == baud_2400) return;
    if (tx.loop_back) return V34configALB(ctx);  // from the next block on
    if (!CWDetectingNow(*ctx.cram)) Ph2EliminateSymbolRate(ctx, tx.params.symbol_rate);
}

// A loop-back has no phase 2 to go back to.
bool starts_renegotiation(const V34TxRecord& tx) {
    return tx.state == State::renegotiate || tx.state == State::far_end_renegotiates ||
           (tx.state == State::retrain && tx.loop_back);
}

void start_renegotiation(L1Context& ctx) {
    V34TxRecord& tx = ctx.v34.tx;
    tx.state = State::renegotiating;
    tx.four_point = true;
    tx.sending_data = tx.receiving_data = false;
    tx.mcc = {};
    SeqCtrl(tx.seq, SEQ_GOTO_NOW, Rr_TX_tbl);
    report_status(ctx, PumpStatus::renegotiating);
}

void retrain(L1Context& ctx) {
    V34TxRecord& tx = ctx.v34.tx;
    if (CWDetectingNow(*ctx.cram)) return;  // the far end is only muted
    tx.state = State::running;
    Ph2Retrain(ctx, tx.retrain_type);
}

void publish_quality(L1Context& ctx) {
    V34RxRecord& rx = ctx.v34.rx;
    V34LineQuality& quality = rx.quality;
    ctx.connect.rxLevel = wrap16(rx.level);
    ctx.connect.rxLevelReport = wrap16(-rx.level);
    quality.tx_level = wrap16(-SignalLevel(ctx.v34.tx.samples));
    quality.mse_excess = sat16((std::max(rx.mse, v34_good_mse) - v34_good_mse) / 3480);

    // The constellation's size against the 4-point one, and the error's margin.
    const int level = rx.nwf.scale.level;
    const int size = level > 0 ? 2 * ten_log10(receiver_training_scale(true).level / level) : 0;
    quality.snr = wrap16(rx.mse == 0 || level <= 0 ? 0 : (size + ten_log10(v34_bad_mse / rx.mse + 1)) / 256);
    // The word is scaled as the controller reads it: by a divisor a little above 2^16.
    constexpr int offset_divisor = 65556;
    quality.frequency_offset = sat16(-(rx.corrector.pll.integrator >> 16) * quality.symbol_rate / offset_divisor);
    quality.timing_offset = sat16(rx.clock.pll.integrator / clock_units_per_ppm);
}

}  // namespace

void V34_DataPump(L1Context& ctx) {
    V34RxRecord& rx = ctx.v34.rx;
    V34TxRecord& tx = ctx.v34.tx;

    DSPread_16s(*ctx.afe, rx.samples);
    V34RxGetSampls(rx);
    receive_block(rx);
    PutRxDataToL2(ctx.urt);
    listen_for_call_waiting(ctx);
    supervise_signal(rx);
    supervise_rate(ctx.v34);
    supervise_timer(ctx);
    if (starts_renegotiation(tx)) start_renegotiation(ctx);

    transmit_block(tx);
    publish_quality(ctx);
    DSPwrite_16s(*ctx.afe, tx.samples);

    switch (tx.state) {
    case State::retrain: retrain(ctx); break;
    case State::to_control_channel: InitV34HDXControlCh(ctx); break;
    case State::clear_down: IdleConfig(ctx); break;
    default: break;
    }
}

void request_v34_renegotiation(L1Context& ctx, bool over_aux_channel) {
    V34Modem& v34 = ctx.v34;
    if (ctx.blockPump != V34_DataPump || !in_data_mode(v34)) return;
    RateSupervisor& supervisor = v34.rx.supervisor;
    const int possible = V34GetPossibleRate(supervisor, std::min(supervisor.recommended, host_rate_limit(v34.rx)));
    if (over_aux_channel && has_mcc(v34.tx) && possible != 0) {
        supervisor.recommended = possible;
        v34.tx.state = State::change_rate;
    } else {
        step_down(supervisor);
        v34.tx.state = State::renegotiate;
    }
}

}  // namespace k41::pump
