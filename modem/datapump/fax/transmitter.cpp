// A burst is an unmodulated tone that turns echo suppressors round, a gap, alternations, the equaliser's training
// pattern, scrambled ones, data for as long as RTS is on, and scrambled ones again.
#include "modem/datapump/fax/transmitter.h"

#include "modem/common/fixed_point.h"
#include "modem/datapump/shell/pump.h"

namespace k41::pump::fax {
namespace {

constexpr u32 ones = ~0u;
constexpr Iq steady_point{48, 16};  // sent again and again, it leaves the bare carrier

void TxSilence(L1Context& ctx) { ctx.fax.tx.point = {}; }
void TxCarrier(L1Context& ctx) { ctx.fax.tx.point = steady_point; }

void WaitForRTS(L1Context& ctx) {
    if (ctx.rts) SeqCtrl(ctx.fax.faxTx, SEQ_END_ENTRY);
    TxSilence(ctx);
}

// V.27ter's table counts symbols at 1600 baud.
void limit_at_1200_baud(L1Context& ctx, int symbols) {
    SeqState& seq = ctx.fax.faxTx;
    // Two bits to a symbol mark the 1200 baud scheme. The minimum bites on the row's first symbol
    // and then leaves the falling count alone; setting the count outright would hold the row for
    // good. 306 symbols at 1600 baud and 230 at 1200 both last a little over 191 ms.
    if (ctx.fax.scheme->bits_per_symbol == 2) SeqCtrl(seq, SEQ_SET_COUNT, std::min(seq.count, symbols));
}

void TxCarrierEPTV27(L1Context& ctx) {
    limit_at_1200_baud(ctx, 230);
    TxCarrier(ctx);
}

void TxSilenceEPTV27(L1Context& ctx) {
    limit_at_1200_baud(ctx, 24);
    TxSilence(ctx);
}

void TxAlt(L1Context& ctx) {
    const Scheme& scheme = *ctx.fax.scheme;
    FaxTransmitter& tx = ctx.fax.tx;
    // The count falls to 1 from an even number, so the alternation opens with `point_a`, or
    // V.27ter's negated point, and closes with the other.
    const bool second = ctx.fax.faxTx.count % 2;
    if (scheme.family == Family::v27ter)
        tx.point = second ? scheme.points[0] : -scheme.points[0];
    else
        tx.point = scheme.training[second ? point_b : point_a];
    // Repeated on each symbol, but what matters is the state after the last one, from which TxPrs
    // starts. The quadrant also serves V.17's short training, whose bridge has no symbols to set
    // another.
    tx.code.start_training(scheme);
    tx.encoder = {};
    tx.encoder.set_quadrant(point_d);
}

void TxPrs(L1Context& ctx) { ctx.fax.tx.point = ctx.fax.tx.code.next_training_point(*ctx.fax.scheme); }

// The bridge: one 16-bit word, eight times. Its first point starts the differential encoder (V.17 clause 5.1.4).
constexpr int bridge_symbols = 64;
void TxRateV17(L1Context& ctx) {
    constexpr u32 bridge_word = 0x8880;
    FaxTransmitter& tx = ctx.fax.tx;
    const int sent = bridge_symbols - ctx.fax.faxTx.count;
    // The word goes out two bits at a time from its low end: for the fourth symbol `sent` is 3,
    // 0x8880 >> 6 is 0x222, and the dibit is 10. Once scrambled it gives a turn from the last
    // phase, not a phase.
    tx.code.phase = (tx.code.phase + turn_of_dibit[tx.code.scrambler.scramble(bridge_word >> 2 * (sent % 8), 2)]) & 3;
    if (sent == 0) tx.encoder.set_quadrant(tx.code.phase);
    tx.point = ctx.fax.scheme->training[tx.code.phase];
}

void send_bits(L1Context& ctx, u32 bits) {
    const Scheme& scheme = *ctx.fax.scheme;
    FaxTransmitter& tx = ctx.fax.tx;
    const u32 line = tx.code.scramble(scheme, bits);
    if (scheme.family == Family::v17) {
        tx.point = v17_point(scheme, tx.encoder.encode(line));
        return;
    }
    const int amplitude_bits = scheme.amplitude_bits();
    tx.code.phase = (tx.code.phase + phase_change_of(scheme, line >> amplitude_bits)) % scheme.phases();
    // The points are ordered by phase, then amplitude: phase 3 with a set amplitude bit is 3 << 1
    // | 1 = 7. The number of amplitude bits doubles as their mask, which fits 0 and 1.
    tx.point = scheme.points[tx.code.phase << amplitude_bits | (line & amplitude_bits)];
}

void TxMark(L1Context& ctx) { send_bits(ctx, ones); }

void TxData1(L1Context& ctx) {
    ctx.txEnding = true;
    report_status(ctx, PumpStatus::fax_connected, true);
    send_bits(ctx, ones);
}

void TxDataSteadyState(L1Context& ctx) { send_bits(ctx, UrtTxData(ctx.urt, ctx.fax.scheme->bits_per_symbol)); }

void TxEnd(L1Context& ctx) {
    LY2FaxCdDropped(ctx);
    // Row 0 is WaitForRTS in these sequences, so after this silent symbol the transmitter waits
    // for RTS again.
    SeqCtrl(ctx.fax.faxTx, SEQ_ENTER_NEXT_RUN, 0);
    TxSilence(ctx);
}

// clang-format off
constexpr std::array<SeqTableEntry, 11> v17_sequence(int training, int bridge) {
    return {{
        SEQ_ROW(WaitForRTS,        until_moved),
        SEQ_ROW(TxCarrier,         458),
        SEQ_ROW(TxSilence,         54),
        SEQ_ROW(TxAlt,             256),
        SEQ_ROW(TxPrs,             training),
        SEQ_ROW(TxRateV17,         bridge),
        SEQ_ROW(TxMark,            48),
        SEQ_ROW(TxData1,           1),
        SEQ_ROW(TxDataSteadyState, until_moved),
        SEQ_ROW(TxMark,            168),
        SEQ_ROW(TxEnd,             1),
    }};
}
// At 2400 baud the long pattern lasts 1.24 s and the short one 16 ms. The short form also drops
// the bridge, but keeps the opening tone and the alternations.
constexpr auto V17lTxSeqTbl2 = v17_sequence(2976, bridge_symbols);
constexpr auto V17sTxSeqTbl2 = v17_sequence(38, 0);

constexpr SeqTableEntry V29TxSeqTbl2[] = {
    SEQ_ROW(WaitForRTS,        until_moved),
    SEQ_ROW(TxSilence,         262),
    SEQ_ROW(TxCarrier,         458),
    SEQ_ROW(TxSilence,         62),
    SEQ_ROW(TxAlt,             128),
    SEQ_ROW(TxPrs,             384),
    SEQ_ROW(TxMark,            48),
    SEQ_ROW(TxData1,           1),
    SEQ_ROW(TxDataSteadyState, until_moved),
    SEQ_ROW(TxMark,            48),
    SEQ_ROW(TxEnd,             1),
};

constexpr SeqTableEntry V27TxSeqTbl2[] = {
    SEQ_ROW(WaitForRTS,        until_moved),
    SEQ_ROW(TxSilence,         42),
    SEQ_ROW(TxCarrierEPTV27,   306),
    SEQ_ROW(TxSilenceEPTV27,   42),
    SEQ_ROW(TxAlt,             50),
    SEQ_ROW(TxPrs,             1074),
    SEQ_ROW(TxMark,            8),
    SEQ_ROW(TxData1,           1),
    SEQ_ROW(TxDataSteadyState, until_moved),
    SEQ_ROW(TxMark,            8),
    SEQ_ROW(TxEnd,             1),
};
// clang-format on

SeqTable sequence_of(FaxModulation modulation) {
    switch (modulation) {
    case FaxModulation::v27ter: return V27TxSeqTbl2;
    case FaxModulation::v29: return V29TxSeqTbl2;
    case FaxModulation::v17_short: return V17sTxSeqTbl2;
    default: return V17lTxSeqTbl2;
    }
}

// The mean of neighbouring filter outputs deepens the stop band.
i16 TxFil(FaxTransmitter& tx, Iq shaped, Iq carrier) {
    const Iq mean = (shaped + tx.last_shaped) >> 1;
    tx.last_shaped = shaped;
    // The real part alone goes to the line. A peak of 8192 gives unit gain after the shift.
    return sat16(rotated(mean, carrier).i * tx.peak >> 13);
}

}  // namespace

void TxInit(L1Context& ctx) {
    const Scheme& scheme = *ctx.fax.scheme;
    // Assigning the whole struct also clears the line code, encoder, shaper and last output of an
    // earlier burst. `fax.scheme` must be chosen before this, as the pulse is built from it.
    ctx.fax.tx = {.peak = AFEgetPeakLevel(*ctx.afe, ctx.connect.txLevel),
                  .pulse = polyphase<pulse_symbols, most_samples_per_symbol>(scheme.filter, scheme.samples_per_symbol)};
    SeqCtrl(ctx.fax.faxTx, SEQ_GOTO_NOW, sequence_of(ctx.faxParams.faxModulation));
}

void FaxTx(L1Context& ctx) {
    const Scheme& scheme = *ctx.fax.scheme;
    FaxTransmitter& tx = ctx.fax.tx;
    const auto next_symbol = [&] {
        // The sequencer has to run before `point` is read: the current row's function sets it.
        SeqRun(ctx, ctx.fax.faxTx);
        return tx.point * scheme.symbol_gain;
    };
    // The carrier table is read from its start in each block, so the phase runs on without a jump
    // only if a block holds a whole number of carrier cycles.
    for (int n = 0; n < legacy_block; ++n)
        ctx.l1Block.tx[n] = TxFil(tx, tx.shaper.next(tx.pulse, next_symbol) >> 13, scheme.carrier[n]);
}

}  // namespace k41::pump::fax
