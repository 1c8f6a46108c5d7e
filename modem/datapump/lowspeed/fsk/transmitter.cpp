// The FSK transmitter: a phasor turning one way for a mark and the other for a space, low-pass filtered and moved up
// to the carrier.
#include "modem/datapump/lowspeed/fsk/modes.h"
#include "modem/datapump/shell/pump.h"

namespace k41::pump {
namespace {

constexpr int no_bit = 0;

// The deviation for the next bit.
int next_deviation(L1Context& ctx) {
    FskData& fsk = ctx.fskData;
    u16 bit = 1;
    if (fsk.tx.leading_marks > 0) {
        --fsk.tx.leading_marks;
    } else {
        bit = UrtTxData(ctx.urt, 1);
    }
    if (bit == end_of_transmission) return no_bit;
    return (bit == 1) == fsk.mark_is_high ? fsk.tx.mode->deviation : -fsk.tx.mode->deviation;
}

// Without a bit to send, the filter is left to ring out.
i16 modulate(FskTransmitter& tx) {
    const FskTxMode& mode = *tx.mode;
    tx.dry_samples = tx.deviation == no_bit ? std::min(tx.dry_samples + 1, fsk_taps) : 0;
    tx.baseband_phase = static_cast<u16>(tx.baseband_phase + tx.deviation);
    const CosSin phasor = tx.deviation == no_bit ? CosSin{} : cossin(tx.baseband_phase);
    tx.line.i.push(phasor.cos);
    tx.line.q.push(phasor.sin);
    const i32 i = FirFilter(tx.line.i.data(), mode.taps.data(), fsk_taps);
    const i32 q = FirFilter(tx.line.q.data(), mode.taps.data(), fsk_taps);

    tx.carrier_phase = static_cast<u16>(tx.carrier_phase + mode.carrier);
    const CosSin carrier = cossin(tx.carrier_phase);
    return sat16(mul_q15((carrier.cos * i >> 14) - (carrier.sin * q >> 14), tx.amplitude));
}

void FskWaitForRts(L1Context& ctx) {
    if (!ctx.rts) return;
    SeqCtrl(ctx.l1Block.txSeq, SEQ_END_ENTRY);
    ctx.txEnding = true;
}

void FskTxData(L1Context& ctx) {
    FskTransmitter& tx = ctx.fskData.tx;
    for (i16& sample : ctx.l1Block.tx) {
        if (tx.bit_samples == 0) tx.deviation = next_deviation(ctx);
        if (++tx.bit_samples == tx.mode->samples_per_bit) tx.bit_samples = 0;
        sample = modulate(tx);
    }
}

void FskTxDataExit(L1Context& ctx) { ctx.txEnding = false; }

void FskTxRestart(L1Context& ctx) {
    FskTxInit(ctx);
    SeqCtrl(ctx.l1Block.txSeq, SEQ_ENTER_NEXT_RUN, 0);
}

}  // namespace

constinit const SeqTableEntry FskTxSeqTbl[] = {
    SEQ_ROW(FskWaitForRts, until_moved),
    SEQ_ROW(FskTxData, until_moved),
    SEQ_ROW(FskTxDataExit, 1),
    SEQ_ROW(FskTxRestart, 1),
};

void FskTxInit(L1Context& ctx) {
    FskTransmitter& tx = ctx.fskData.tx;
    tx = {.mode = tx.mode, .amplitude = tx.amplitude, .leading_marks = tx.leading_marks, .line = {}};
    ctx.txEnding = false;
}

}  // namespace k41::pump
