// Starting the control channel (12.4 of V.34), and its block pump. The source speaks first; each end sends PPh to train
// the other's equaliser, then ALT, its MP, E, and data. Between two pages the shorter Sh may take the place of PPh,
// and then no MP is sent.
#include <algorithm>

#include "modem/datapump/shell/pump.h"
#include "modem/datapump/v34/coding/constellation.h"
#include "modem/datapump/v34/rx/handlers.h"

namespace k41::pump {
namespace {

constexpr int word_bits = 16;
constexpr int quiet_wait_symbols = 40;

ControlReceiver& receiver_of(V34RxRecord& rx) { return half_duplex_of(rx).receiver; }

// On the control channel, the rate towards the calling modem stands for the control channel's own: 0 is 1200 bit/s.
bool asks_for_four_points(const MpFrame& mp) { return mp.maxRateIndexCall == 0; }

// ---- Transmitter.

void CCInitPause(V34TxRecord& tx) {
    SendSilince(tx);
    if (--half_duplex_of(tx).pause <= 0) next_row(tx);
}

void WaitRxCommand(V34TxRecord& tx) {
    if (tx.event == V34RxEvent::control_energy) next_row(tx);
    SendSilince(tx);
}

void InitPPh(V34TxRecord& tx) {
    tx.scale = training_scale(true);
    tx.step = 0;
}

void SendPPh(V34TxRecord& tx) { send_symbol(tx, pph_symbol(tx.step++)); }
void InitALT(V34TxRecord& tx) { tx.scrambler = tx.quadrant = 0; }
void SendALT(V34TxRecord& tx) { send_training_bits(tx, 2, 0b01); }

void WaitEndPPH(V34TxRecord& tx) {
    if (tx.event == V34RxEvent::control_trained || tx.event == V34RxEvent::s_received) next_row(tx);
    send_training_bits(tx, 2, 0b10);
}

// The source receives no primary channel, and so asks for nothing.
void InitMPh(V34TxRecord& tx) {
    tx.mp.maxRateIndexCall = 0;
    if (tx.calling) tx.mp.expanded = tx.mp.nonlinear = false;
}

void InitHDXCCData(V34TxRecord& tx) {
    tx.four_point = asks_for_four_points(tx.owner->v34.rx.mp);
    tx.scale = training_scale(tx.four_point);
    tx.data_bits.clear();
    tx.sending_data = true;
    report_data_mode(tx, PumpStatus::fax_connected);
}

void SendHDXCCData(V34TxRecord& tx) {
    const int count = training_bits(tx.four_point);
    if (tx.data_bits.size() == 0) tx.data_bits.put(UrtTxData(tx.owner->urt, word_bits), word_bits);
    send_training_bits(tx, count, tx.data_bits.take(count));
}

// ---- Receiver.

// The far end is loud when its energy stands well above the mean of what the line brings without it. In the control
// channel's narrow band, noise alone swings to several times its mean, and passes a fixed threshold for symbols on end
// where the noise is strong: the receiver would then take it for PPh and train on it. The mean is learnt while the far
// end is certainly silent, from every symbol, and afterwards from the symbols that are not loud.
bool is_loud(ControlReceiver& receiver, bool far_end_silent) {
    constexpr i32 least_energy = 1000;
    constexpr i32 times_quiet = 4;  // 6 dB
    constexpr int averaging_shift = 3;
    const bool loud = receiver.energy > std::max(least_energy, times_quiet * receiver.quiet_energy);
    if (far_end_silent || !loud) receiver.quiet_energy += (receiver.energy - receiver.quiet_energy) >> averaging_shift;
    return loud;
}

// Takes a symbol; true when the line has been loud, or quiet, for so many in a row.
bool has_been(V34RxRecord& rx, bool loud, int symbols) {
    V34HDXRxRun(rx, receiver_of(rx));
    if (is_loud(receiver_of(rx), !loud) != loud) rx.count = 0;
    return rx.count >= symbols;
}

// The end of the primary channel, or its echo, may still be on its way; the far end speaks only after it. The wait is
// long enough to learn the quiet line's mean; should the line never seem quiet, it ends in time to hear the far end's
// PPh, which is short, from its start.
void wait_for_quiet(V34RxRecord& rx) {
    constexpr int least_wait_symbols = 24;
    const bool learnt = rx.seq.count <= quiet_wait_symbols - least_wait_symbols;
    if (has_been(rx, false, 10) && learnt) next_row(rx);
}

// The far end is heard only once it has been loud for some symbols in a row, not for a quiet run before.
void listen_afresh(V34RxRecord& rx) { rx.count = 0; }

void WaitPowerUp(V34RxRecord& rx) {
    if (!has_been(rx, true, 5)) return;
    rx.tx->event = V34RxEvent::control_energy;
    next_row(rx);
}

void ControlRx(V34RxRecord& rx) {
    V34HDXRxRun(rx, receiver_of(rx));
    rx.count = 0;
}

bool hears_sh(V34RxRecord& rx) {
    constexpr int least_count = 30;
    return receiver_of(rx).s_detector.count > least_count;
}

// Sh is too short for a second period.
void CollectPPhSamples(V34RxRecord& rx) {
    constexpr int taps = control_equaliser_shape.taps;
    ControlReceiver& receiver = receiver_of(rx);
    V34HDXRxRun(rx, receiver);
    if (rx.count % pph_period != 0) return;
    const int collected = rx.count / pph_period * taps;
    receiver.equaliser.get_window(control_equaliser_shape, std::span(receiver.pph).subspan(collected - taps));
    if (collected == std::ssize(receiver.pph) || hears_sh(rx)) next_row(rx);
}

void V34HDXRxComputeEqTaps(V34RxRecord& rx) {
    V34HalfDuplex& hdx = half_duplex_of(rx);
    rx.bits = rx.descrambler = rx.quadrant = 0;  // old idle bits would pass for E
    if (hears_sh(rx)) {
        resynchronise_on_sh(hdx.receiver, hdx.memory);
        rx.tx->event = V34RxEvent::s_received;
    } else {
        V34HDXEqFast(hdx.receiver, hdx.memory);
        rx.tx->event = V34RxEvent::control_trained;
    }
}

void V34HDXEqOn(V34RxRecord& rx) {
    receiver_of(rx).equaliser.set_step(2080);
    receiver_of(rx).pll.gains = control_carrier_gains;
    rx.four_point = true;
}

void WaitHDXMP(V34RxRecord& rx) {
    V34HDXDataReceiver(rx, receiver_of(rx), true);
    WaitMPCommon(rx);
}

// The event tells the transmitter whether the far end has this end's MP too, as its acknowledge bit shows.
void ReceiveHDXMP(V34RxRecord& rx) {
    V34HDXDataReceiver(rx, receiver_of(rx), true);
    AnalizeMP(rx);
}

void InitRxHDXData(V34RxRecord& rx) {
    rx.tx->receiving_data = true;
    report_data_mode(*rx.tx, PumpStatus::fax_connected);
}

void ReceiveHDXData(V34RxRecord& rx) {
    const bool four_point = asks_for_four_points(rx.tx->mp);
    V34HDXDataReceiver(rx, receiver_of(rx), four_point);
    if (rx.count * training_bits(four_point) < word_bits) return;
    UrtRxData(rx.tx->owner->urt, word_bits, rx.bits >> word_bits);
    rx.count = 0;
}

// clang-format off

#define SEND_PPH \
    SEQ_ROW(InitPPh, 1), SEQ_ROW(SendPPh, 4 * pph_period), SEQ_ROW(InitALT, 1)

// Sh and Sh-bar are S and S-bar at the control channel's rate.
#define SEND_SH \
    SEQ_ROW(Init_S, 1), SEQ_ROW(Send_S_S, 23), SEQ_ROW(Init_S_, 1), SEQ_ROW(Send_S_S, 7), SEQ_ROW(InitALT, 1)

#define SEND_E_AND_DATA \
    SEQ_ROW(Init_E, 1), SEQ_ROW(Send_E, 9), SEQ_ROW(InitHDXCCData, 1), SEQ_ROW(SendHDXCCData, until_moved)

// The control channel has no MP', but MP with the acknowledge bit does as well: E as soon as the far end's MP is heard
// would leave the far end without this end's, had it lost the first.
#define SEND_MP_AND_DATA SEQ_ROW(InitMPh, 1), V34_TX_MP_EXCHANGE, SEND_E_AND_DATA

constexpr V34TxRow HDXSrc_TXCCInitTRN[] = {
    SEQ_ROW(CCInitPause, until_moved),
    SEND_PPH,
    SEQ_ROW(WaitEndPPH, until_moved),
    SEQ_ROW(SendALT, 64),
    SEND_MP_AND_DATA,
};

constexpr V34TxRow HDXRec_TXCCInitTRN[] = {
    SEQ_ROW(WaitRxCommand, until_moved),
    SEND_PPH,
    SEQ_ROW(SendALT, 64),
    SEND_MP_AND_DATA,
};

constexpr V34TxRow HDXSrcBeetwRecCh[] = {
    SEND_PPH,
    SEND_MP_AND_DATA,
};

// A recipient that answers Sh with PPh wants a new MP.
void SrcJumpRxCommand(V34TxRecord& tx) {
    if (tx.event == V34RxEvent::control_trained) SeqCtrl(tx.seq, SEQ_GOTO_NEXT_RUN, HDXSrcBeetwRecCh);
}

constexpr V34TxRow HDXSrcNormBeetwen[] = {
    SEQ_ROW(CCInitPause, until_moved),
    SEND_SH,
    SEQ_ROW(WaitEndPPH, until_moved),
    SEQ_ROW(SrcJumpRxCommand, 1),
    SEQ_ROW(SendALT, 64),
    SEND_E_AND_DATA,
};

constexpr V34TxRow HDXRecNormBeetwen[] = {
    SEQ_ROW(WaitRxCommand, until_moved),
    SEND_SH,
    SEQ_ROW(SendALT, 64),
    SEND_E_AND_DATA,
};

constexpr V34RxRow InitCCSrc[] = {
    SEQ_ROW(wait_for_quiet, quiet_wait_symbols),
    SEQ_ROW(listen_afresh, 1),
    SEQ_ROW(WaitPowerUp, until_moved),
    SEQ_ROW(ControlRx, 4),
    SEQ_ROW(CollectPPhSamples, until_moved),
    SEQ_ROW(V34HDXRxComputeEqTaps, 1),
    SEQ_ROW(V34HDXEqOn, 1),
    SEQ_ROW(WaitHDXMP, until_moved),
    SEQ_ROW(ReceiveHDXMP, until_moved),
    SEQ_ROW(InitRxHDXData, 1),
    SEQ_ROW(ReceiveHDXData, until_moved),
};

// clang-format on

std::span<const V34TxRow> control_start(bool source, bool resynchronise) {
    using Table = std::span<const V34TxRow>;
    if (source) return resynchronise ? Table(HDXSrcNormBeetwen) : HDXSrc_TXCCInitTRN;
    return resynchronise ? Table(HDXRecNormBeetwen) : HDXRec_TXCCInitTRN;
}

}  // namespace

void InitV34HDXControlCh(L1Context& ctx) {
    V34TxRecord& tx = ctx.v34.tx;
    V34RxRecord& rx = ctx.v34.rx;
    if (wait_for_end_of_primary(ctx.v34)) return;
    set_block_format(ctx, v34_block_samples, control_sample_rate);
    open_control_modulator(ctx.v34.hdx.modulator, ctx.workMem.v34, tx.calling);
    V34HDXRxOpen(ctx.v34.hdx.receiver, ctx.workMem.v34, tx.calling, rx.demodulator.agc);
    freeze_receiver(rx);

    tx.state = V34PumpState::running;
    tx.event = V34RxEvent::none;
    tx.four_point = true;
    tx.sending_data = tx.receiving_data = false;
    tx.mp.acknowledge = ctx.v34.hdx.primary_done;  // E may then come without an MP before it
    rx.mode = V34RxMode::training;
    rx.count = 0;
    SeqCtrl(rx.seq, SEQ_GOTO_NOW, InitCCSrc);
    SeqCtrl(tx.seq, SEQ_GOTO_NOW, control_start(tx.calling, ctx.v34.hdx.primary_done));
    ctx.blockPump = V34CCHDXData_Pump;
}

void V34CCHDXData_Pump(L1Context& ctx) {
    V34TxRecord& tx = ctx.v34.tx;
    V34RxRecord& rx = ctx.v34.rx;

    DSPread_16s(*ctx.afe, rx.samples);
    V34HumRun(rx.hum, rx.samples);
    V34HDXDemodulatorRun(ctx.v34.hdx.receiver, rx.samples);
    report_rx_level(ctx, rx.samples);
    rx.position = 0;
    for (rx.block_done = false; !rx.block_done;) SeqRun(rx, rx.seq);
    PutRxDataToL2(ctx.urt);

    for (tx.symbol_count = 0; tx.symbol_count < control_block_symbols;) SeqRun(tx, tx.seq);
    HDXCCTransmitter(tx.symbols, ctx.v34.hdx.modulator, tx.modulator.gain, tx.samples);
    DSPwrite_16s(*ctx.afe, tx.samples);
    if (tx.state == V34PumpState::to_primary_channel) InitV34HDXPrimaryCh(ctx);
}

}  // namespace k41::pump
