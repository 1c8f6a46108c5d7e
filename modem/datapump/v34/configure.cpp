// Setting up phases 3 and 4 from the result of phase 2, and the tables that they follow. Counts are in symbols.
#include <algorithm>

#include "modem/datapump/shell/pump.h"
#include "modem/datapump/v34/rx/handlers.h"

namespace k41::pump {
namespace {

// The far end's MD may last longer than all the rest of its phase 3, so the time-out runs from its end.
void restart_phase3_timer(V34RxRecord& rx) { InitAMTimerPh3(*rx.tx); }

// clang-format off

constexpr V34TxRow Ph3_CM_TX_tbl[] = {
    SEQ_ROW(InitCMTimerS, 1),
    SEQ_ROW(Send_None, until_moved),
    V34_TX_PHASE3,
    SEQ_ROW(InitCMTimerJ, 1),
    SEQ_ROW(Init_J, 1),
    SEQ_ROW(Send_J, until_moved),
    SEQ_ROW(Init_J_, 1),
    SEQ_ROW(Send_J_, 7),
    SEQ_ROW(InitCMTimerNonJ, 1),
    V34_TX_PHASE4,
};

// The answering modem trains first: after its J it falls silent until the sequence is moved on,
// which leaves the line to the caller's training, and then sends S and S-bar again to open phase
// 4. Send_S_S serves for both signals; the Init row before it chooses which.
constexpr V34TxRow Ph3_AM_TX_tbl[] = {
    SEQ_ROW(pause_before_s, until_moved),
    V34_TX_PHASE3,
    SEQ_ROW(InitAMTimerJ, 1),
    SEQ_ROW(Init_J, 1),
    SEQ_ROW(Send_J, until_moved),
    SEQ_ROW(InitAMTimerPh3, 1),
    SEQ_ROW(Send_None, until_moved),
    SEQ_ROW(Init_S, 1),
    SEQ_ROW(Send_S_S, 127),
    SEQ_ROW(InitAMTimerS, 1),
    SEQ_ROW(Init_S_, 1),
    SEQ_ROW(Send_S_S, 15),
    SEQ_ROW(InitAMTimerData, 1),
    V34_TX_PHASE4,
};

// With no far end to move the sequence on, the rows written here all have fixed counts, J
// included.
constexpr V34TxRow ALB_TX_tbl[] = {
    SEQ_ROW(SendSilince, 1004),
    V34_TX_S_AND_S_BAR,
    V34_TX_PP,
    SEQ_ROW(Init_TRN, 1),
    SEQ_ROW(Send_TRN, 511),
    SEQ_ROW(Init_J, 1),
    SEQ_ROW(Send_J, 1000),
    SEQ_ROW(Init_J_, 1),
    SEQ_ROW(Send_J_, 7),
    V34_TX_PHASE4,
};

#define FIND_S_AFTER_MD \
    SEQ_ROW(AGCOn, 1), SEQ_ROW(ReceiveHDX_S_S, until_moved), SEQ_ROW(WaitNextS, until_moved), \
    SEQ_ROW(ReceiveHDX_S_S, until_moved)

#define TRAIN_UNTIL_J \
    V34_RX_TRAIN_ON_PP, SEQ_ROW(WaitJ, until_moved), SEQ_ROW(ResetTimer, 1), SEQ_ROW(WaitAfterJ, 1)

// The near echo is trained before the far one. These rows belong to the time when this modem is
// the one sending, so the caller's table has them after its equaliser training and the answering
// modem's before it.
#define TRAIN_ECHO_CANCELLERS \
    SEQ_ROW(StartEchoTraining, 1), SEQ_ROW(WaitSendMD, until_moved), SEQ_ROW(ReceiveNearEcho, until_moved), \
    SEQ_ROW(NoRsv, until_moved), SEQ_ROW(HDXEchoTraining, until_moved), SEQ_ROW(HDXFarEchoTraining, 1), \
    SEQ_ROW(WaitEnergyUp, until_moved)

// Phase 3 is over once the far end's S-bar (or J') is in: until MP, only the answering modem's own rows time it.
#define PHASE4 \
    SEQ_ROW(ResetTimer, 1), SEQ_ROW(InitRxPh4, 1), SEQ_ROW(WaitPwrSet, 3), SEQ_ROW(EqFDXOn, 1), \
        V34_RX_RATE_CHOICE_AND_DATA

constexpr V34RxRow Ph34D_CM_RX_tbl[] = {
    SEQ_ROW(WaitAFESet, 1),
    FIND_S_AFTER_MD,
    TRAIN_UNTIL_J,
    TRAIN_ECHO_CANCELLERS,
    SEQ_ROW(ReceivePh4S_S, until_moved),
    SEQ_ROW(PhaseUpdate, 80),
    SEQ_ROW(ReceiveFDX_S, until_moved),
    SEQ_ROW(ReceiveFDXNonS, until_moved),
    PHASE4,
};

constexpr V34RxRow Ph34D_AM_RX_tbl[] = {
    TRAIN_ECHO_CANCELLERS,
    FIND_S_AFTER_MD,
    SEQ_ROW(restart_phase3_timer, 1),
    TRAIN_UNTIL_J,
    SEQ_ROW(ReceiveNonJ, until_moved),
    PHASE4,
};

// The loop has no echo canceller rows, since the signal that comes back is the very one to be
// received.
constexpr V34RxRow ALB_RX_tbl[] = {
    FIND_S_AFTER_MD,
    TRAIN_UNTIL_J,
    SEQ_ROW(ReceiveNonJ, until_moved),
    PHASE4,
};

// clang-format on

constexpr int nominal_power_drop = 9;  // dB below the modulator's highest gain

// Builds the MP that this modem will send. An option set by the controller counts only if its flag
// in controlFlags says that it was written; otherwise the defaults hold: 16 states, nonlinear
// encoding and the expanded constellation. A trellis value at or past `reserved` also falls back
// to 16 states.
void set_local_mp(L1Context& ctx) {
    ConnectParams& connect = ctx.connect;
    MpFrame& mp = ctx.v34.tx.mp;
    const MpOptions& options = ctx.v34.mp_options;
    const auto written = [&](u32 flag) { return (connect.controlFlags & flag) != 0; };
    mp.trellis = MpTrellis::states_16;
    if (written(control_flag::trellis) && options.trellis < raw(MpTrellis::reserved))
        mp.trellis = static_cast<MpTrellis>(options.trellis);
    mp.nonlinear = !written(control_flag::nonlinear) || options.nonlinear;
    mp.expanded = !written(control_flag::shaping) || options.expanded;
    mp.rate_mask = connect.rateMask & v34_all_rates;
    mp.aux_channel = connect.v34OptionA;
    mp.extension = static_cast<u16>(connect.v34OptionB);
    // This overwrites the limits in `connect` too, so a caller that needs the controller's own
    // figures must read them first.
    mp.maxRateIndexCall = mp.maxRateIndexAnswer = connect.maxRateIndexCall = connect.maxRateIndexAnswer = v34_top_rate;
}

// The modem hears itself through the codec, at the rate that the controller has named.
void V34_DataPumpConfigALB(L1Context& ctx) {
    V34TxRecord& tx = ctx.v34.tx;
    V34RxRecord& rx = ctx.v34.rx;
    AFEioctl(*ctx.afe, AFEIoctlCode::test_mode, AFETestMode::calibration_loop);
    tx.calling = ctx.connect.originate;

    // Read before set_local_mp, which replaces both limits with the top rate.
    const int rate = tx.calling ? ctx.connect.maxRateIndexCall : ctx.connect.maxRateIndexAnswer;
    set_local_mp(ctx);
    tx.mp.nonlinear = false;
    // Leaves a single rate in the mask, rate 1 at bit 0 and rate 14 at bit 13. A rate of 0 names
    // none and keeps the whole mask.
    if (rate > 0) tx.mp.rate_mask = static_cast<u16>(1 << (rate - 1));

    Ph2Result& result = ctx.v34.ph2Result;
    // No phase 2 has run, so a result is made up by hand, alike in both directions because one
    // modem is both ends.
    result = {};
    result.from_call.symbol_rate = result.from_answer.symbol_rate = rate == 1 ? baud_2400 : baud_3429;
    result.from_call.max_rate = result.from_answer.max_rate = wrap16(rate);
    result.agc = {2, 20500};

    Ph3DClear(ctx);
    V34_p3DTX_config(ctx);
    // Set after V34_p3DTX_config, which clears the record, and before V34_p3DRX_config, which
    // reads it to tell whose signal it will receive.
    tx.loop_back = true;
    // Replaces the gain that V34_p3DTX_config chose. A txLevel of -12 gives a drop of 10 dB, and 0
    // gives the nominal 9.
    tx.modulator.gain = pd_table(ctx.connect.txLevel == 0 ? nominal_power_drop : abs_16(ctx.connect.txLevel) - 2);
    V34_p3DRX_config(ctx);
    // The configuration calls have loaded the tables of a real call; these two take their place.
    SeqCtrl(tx.seq, SEQ_GOTO_NOW, ALB_TX_tbl);
    SeqCtrl(rx.seq, SEQ_GOTO_NOW, ALB_RX_tbl);
    ctx.blockPump = V34_DataPump;
    // This function was itself called as the block pump, so it runs the real one at once and the
    // present block is not lost.
    V34_DataPump(ctx);
}

}  // namespace

void Ph3DTXClear(L1Context& ctx) {
    V34TxRecord& tx = ctx.v34.tx;
    const MpFrame mp = tx.mp;
    const bool calling = tx.calling;
    // Clearing wipes the whole record, so the MP and the role are saved around it, and the owner
    // and the work buffers are attached again below.
    clear_record(tx);
    tx.mp = mp;
    tx.calling = calling;
    tx.owner = &ctx;

    const V34WorkList& list = ctx.workMem.v34;
    tx.modulator.shaping = list.shaping;
    tx.modulator.preemphasis = list.preemphasis;
    tx.modulator.echo.filters.phases = list.near_echo;
}

// Keeps the far end's MP and ties the receiver to the transmitter's near echo canceller. The
// pointers stay good when Ph3DTXClear later clears the transmitter, since that record does not
// move.
void Ph3DClear(L1Context& ctx) {
    V34RxRecord& rx = ctx.v34.rx;
    const MpFrame mp = rx.mp;
    clear_record(rx);
    rx.mp = mp;
    rx.tx = &ctx.v34.tx;

    const V34WorkList& list = ctx.workMem.v34;
    rx.echo.near = &rx.tx->modulator.echo;
    rx.echo.far.phases = list.far_echo;
    rx.equaliser = list.equaliser;
    rx.tail = list.tail;
    rx.corrector.jitter = list.jitter;
}

void V34_p3DTX_config(L1Context& ctx) {
    Ph3DTXClear(ctx);
    V34TxRecord& tx = ctx.v34.tx;
    const Ph2Result& result = ctx.v34.ph2Result;
    const Ph2Direction &ours = result.from(tx.calling), &theirs = result.from(!tx.calling);
    // The receiver's configuration takes its symbol rate from here, so this one must run first.
    const int symbol_rate = tx.params.symbol_rate = ours.symbol_rate;

    tx.mp.precoder = {};
    tx.mp.acknowledge = false;
    tx.mp.asymmetric = true;
    tx.retrain_type = RetrainType::v34;
    tx.md_duration = md_symbols(symbol_rate, ours.md_length);
    tx.modulator.echo.delay = tx.own_delay = own_delay_symbols(ctx.v34.ph2);
    const int echo_delay = echo_delay_symbols(ctx.v34.ph2, result.rtd, symbol_rate);
    // What is timed from this base allows for the echo's delay and three blocks of processing.
    tx.timeout_base = echo_delay + 3 * v34_block_symbols;
    tx.short_echo = echo_delay - tx.own_delay < md_long_period;

    // The drops are in dB and add up: reductions of 2 and 1 make 9 + 2 + 1 = 12 below the highest
    // gain.
    tx.modulator.gain = pd_table(nominal_power_drop + theirs.min_power_reduction + theirs.add_power_reduction);
    InitTransmitter1(ours.preemphasis, symbol_rate, ours.high_carrier, tx.modulator);
    set_block_format(ctx, v34_block_samples, v34_samples_per_symbol * SmblRate[symbol_rate]);
    if (tx.calling)
        SeqCtrl(tx.seq, SEQ_GOTO_NOW, Ph3_CM_TX_tbl);
    else
        SeqCtrl(tx.seq, SEQ_GOTO_NOW, Ph3_AM_TX_tbl);
}

void V34_p3DRX_config(L1Context& ctx) {
    V34RxRecord& rx = ctx.v34.rx;
    const V34TxRecord& tx = ctx.v34.tx;
    const Ph2Result& result = ctx.v34.ph2Result;
    // On a real call the sender has the opposite role to ours; in the loop it has our own. A
    // calling modem thus gets false normally and true when looped back, and the scrambler
    // polynomial follows.
    const bool sender_calls = tx.calling == tx.loop_back;
    const Ph2Direction& theirs = result.from(sender_calls);
    const int symbol_rate = rx.decoder.params.symbol_rate = tx.params.symbol_rate;

    rx.decoder.polynomial = scrambler_of(sender_calls);
    rx.md_duration = md_symbols(symbol_rate, theirs.md_length);
    rx.echo.bulk_delay = echo_delay_symbols(ctx.v34.ph2, result.rtd, symbol_rate);
    V34DemodulatorOpen(rx.demodulator, symbol_rate, theirs.high_carrier);
    // Phase 2 set its gain on L1, which is 6 dB above the data, and for a higher level.
    CMNAGCOpen(rx.demodulator.agc, result.agc.shift - 1, result.agc.gain * 23014 >> 14);
    V34ClockRecoveryOpen(rx.clock, -result.timing_offset);
    Init_RxPh3(rx);

    rx.supervisor.symbol_rate = symbol_rate;
    rx.supervisor.recommended = rx.supervisor.previous_local_max = rx.supervisor.far_limit = v34_top_rate;
    rx.supervisor.futile = -1;
    rx.quality.symbol_rate = wrap16(SmblRate[symbol_rate]);
    // The round trip is counted in phase 2 samples, hence the division by that rate.
    rx.quality.round_trip_ms = wrap16(result.rtd * 1000 / phase2_sample_rate);
    if (tx.calling)
        SeqCtrl(rx.seq, SEQ_GOTO_NOW, Ph34D_CM_RX_tbl);
    else
        SeqCtrl(rx.seq, SEQ_GOTO_NOW, Ph34D_AM_RX_tbl);
}

void V34_p3D_config(L1Context& ctx) {
    V34Modem& v34 = ctx.v34;
    // In half duplex both directions run at the caller's symbol rate. It must be copied before the
    // configuration calls read it.
    if (v34.ph2.half_duplex) v34.ph2Result.from_answer.symbol_rate = v34.ph2Result.from_call.symbol_rate;
    v34.tx.calling = v34.ph2.calling;
    set_local_mp(ctx);

    Ph3DClear(ctx);
    V34_p3DTX_config(ctx);
    V34_p3DRX_config(ctx);
    // Set only now, because Ph3DClear would have wiped it.
    v34.rx.tone_retrains = true;
    if (v34.ph2.half_duplex) start_half_duplex_phase3(ctx);
    CwDetOpen(ctx.cwDet, ctx.workMem.v92, ctx.afe->sampling.rate);
    LY2SetCWCIDMem(*ctx.cram, 0, 0);
    ctx.blockPump = V34_DataPump;
}

// Only hands over the pump: the set-up itself waits for the next block.
void V34configALB(L1Context& ctx) { ctx.blockPump = V34_DataPumpConfigALB; }

}  // namespace k41::pump
