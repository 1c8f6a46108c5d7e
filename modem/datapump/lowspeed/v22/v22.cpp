// Setting the pump up as a V.22 or V.22bis modem.
#include "modem/datapump/lowspeed/v22/v22.h"

#include "modem/afe/afe.h"
#include "modem/datapump/dsp/arithmetic.h"
#include "modem/datapump/lowspeed/tones/notches.h"
#include "modem/datapump/lowspeed/v22/sequences.h"
#include "modem/datapump/shell/pump.h"

namespace k41::pump {
namespace {

constexpr u16 low_channel = phase_step(1200);
constexpr u16 high_channel = phase_step(2400);

// The pump's own tables hold one endless row each, which advances the hand-shake's sequence by one
// run a block. The hand-shake can thus change tables without touching the pump's.
void V22bRxSeq(L1Context& ctx) { SeqRun(ctx, ctx.v22.v22bRx); }
void V22bTxSeq(L1Context& ctx) { SeqRun(ctx, ctx.v22.v22bTx); }
constexpr SeqTableEntry v22bRxSeqTbl[] = {SEQ_ROW(V22bRxSeq, until_moved)};
constexpr SeqTableEntry v22bTxSeqTbl[] = {SEQ_ROW(V22bTxSeq, until_moved)};

void setPowerLevel(L1Context& ctx) {
    constexpr int default_dbm = -10;
    // Only a negative txLevel is taken as a level in dBm; zero and above give the default.
    ctx.v22.tx.gain = AFEgetPeakLevel(*ctx.afe, ctx.connect.txLevel < 0 ? ctx.connect.txLevel : default_dbm);
}

// A modulation from outside the family is a start-up falling back to the best of it.
bool wants_2400(const ConnectParams& connect) {
    switch (connect.modulation) {
    case Modulation::bell212:
    case Modulation::v22: return false;
    // A v22bis request capped at 1200 bit/s returns false, and set_rate then rewrites the
    // modulation as v22.
    case Modulation::v22bis: return connect.maxRate != RateCode::bps1200;
    default: return true;
    }
}

void configure(L1Context& ctx, bool loop_back) {
    ntdInit(ctx.tones.tone1270det, p1notch_1270);
    ntdInit(ctx.tones.tone390det, p1notch_390);
    V22Modem& modem = ctx.v22;
    // This wipes both halves and both sequences, so every setting below has to come after it.
    modem = {};
    modem.loop_back = loop_back;
    modem.tx.carrier_step = ctx.connect.originate ? low_channel : high_channel;
    // In a call the receiver takes the channel opposite to the transmitter's; in loop-back the
    // comparison flips and both get the same one. An originating modem hears 2400 Hz in a call and
    // 1200 Hz in loop-back.
    modem.rx.carrier_step = ctx.connect.originate == loop_back ? low_channel : high_channel;
    setPowerLevel(ctx);
    // Both sequences are started after this because the transmitter's picks its table and row by
    // the modulation set here.
    v22::set_rate(ctx, wants_2400(ctx.connect));

    use_legacy_pump(ctx);
    v22::start_transmit_sequence(ctx);
    v22::start_receive_sequence(ctx);
    start_tx(ctx, v22bTxSeqTbl);
    start_rx(ctx, v22bRxSeqTbl);
}

}  // namespace

void V22bConfig(L1Context& ctx) {
    configure(ctx, false);
    initP1Agc(ctx.front.agc, 0, 0);
}

void V22bConfigALB(L1Context& ctx) {
    AFEioctl(*ctx.afe, AFEIoctlCode::test_mode, AFETestMode::calibration_loop);
    configure(ctx, true);
}

}  // namespace k41::pump
