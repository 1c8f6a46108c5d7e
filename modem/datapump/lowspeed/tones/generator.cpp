/*
 * Fills transmit blocks with sine samples from the one ToneGenerator in the context, driven by
 * sequencer tables that name a handler and the number of blocks it runs. ToneTxConfig looks up a
 * tone's frequency and table, stores the step and amplitude, and starts the table; the handlers
 * then advance the phase sample by sample. start_ansam needs no such set-up, because the first row
 * of its table builds the whole generator.
 */
#include "modem/datapump/lowspeed/tones/generator.h"

#include "modem/datapump/dsp/arithmetic.h"
#include "modem/datapump/shell/pump.h"

namespace k41::pump {
namespace {

constexpr Duration reversal_period = 450_ms;

i32 next_sample(ToneGenerator& tone) {
    tone.phase += tone.step;
    return mul_q15(tone.amplitude, cossin(tone.phase).sin);
}

void ToneTx(L1Context& ctx) {
    for (i16& sample : ctx.l1Block.tx) sample = wrap16(next_sample(ctx.toneTx));
}

void ToneTxInit(L1Context& ctx) {
    // Only the phase is cleared: the step and amplitude were stored before the table started and
    // must survive.
    ctx.toneTx.phase = 0;
    ToneTx(ctx);
}

void ToneMute(L1Context& ctx) { TxIdle(ctx); }

void PhaseReversal(L1Context& ctx) {
    ctx.toneTx.phase += half_turn;
    ToneTx(ctx);
}

// Sends one block of tone, then returns to row 1, past ToneTxInit, so that the phase runs on
// unbroken.
void ToneRestart(L1Context& ctx) {
    ToneTx(ctx);
    SeqCtrl(ctx.l1Block.txSeq, SEQ_ENTER_NEXT_RUN, 1);
}

// An answering fax machine's controller takes over when the tone has ended.
void ANSToneEnd(L1Context& ctx) {
    if (ctx.connect.faxMode) report_status(ctx, PumpStatus::fax_connected);
}

void ANSamTxInit(L1Context& ctx) {
    // The fields not named here become zero, so no phase or reversal count is left over from an
    // earlier tone.
    ctx.toneTx = {.step = phase_step(2100), .amplitude = AFEgetPeakLevel(*ctx.afe, ctx.connect.txLevel - 2)};
}

// V.8, 7.2: a 15 Hz envelope about a fifth deep (6100 in Q15, 18.6 %), and the phase reversals of V.25, one sample
// over 450 ms apart.
void ANSamTx(L1Context& ctx) {
    constexpr i32 depth = 6100;
    ToneGenerator& tone = ctx.toneTx;
    for (i16& sample : ctx.l1Block.tx) {
        if (tone.since_reversal > reversal_period.at(legacy_rate)) {
            tone.phase += half_turn;
            tone.since_reversal = 0;
        }
        ++tone.since_reversal;
        tone.modulation_phase += phase_step(15);
        const i32 carrier = next_sample(tone);
        sample = sat16(carrier + mul_q15(carrier, mul_q15(cossin(tone.modulation_phase).sin, depth)));
    }
}

// The first or last row adds a block of tone to each burst, which thus lasts blocks(on) + 1
// blocks.
constexpr std::array<SeqTableEntry, 4> cadence(Duration on, Duration off) {
    return {
        {SEQ_ROW(ToneTxInit, 1), SEQ_ROW(ToneTx, blocks(on)), SEQ_ROW(ToneMute, blocks(off)), SEQ_ROW(ToneRestart, 1)}};
}

constexpr auto faxTxSeqTbl = cadence(500_ms, 3_s);
constexpr auto v25TxSeqTbl = cadence(600_ms, 1700_ms);
constexpr auto etcTxSeqTbl = cadence(2_s, 2_s);

constexpr SeqTableEntry ansTxSeqTbl[] = {
    SEQ_ROW(ToneTxInit, 1),
    SEQ_ROW(ToneTx, blocks(3400_ms)),
    SEQ_ROW(ANSToneEnd, 1),
    SEQ_ROW(ToneMute, until_moved),
};

// PhaseReversal and ToneRestart send a block of tone each. Taking 2 off the row before them makes
// one round of rows 1 to 3 last exactly blocks(reversal_period).
constexpr SeqTableEntry ansV32TxSeqTbl[] = {
    SEQ_ROW(ToneTxInit, 1),
    SEQ_ROW(ToneTx, blocks(reversal_period) - 2),
    SEQ_ROW(PhaseReversal, 1),
    SEQ_ROW(ToneRestart, 1),
};

constexpr SeqTableEntry TONEqTxSeqTbl[] = {SEQ_ROW(ToneTxInit, 1), SEQ_ROW(ToneTx, until_moved)};
constexpr SeqTableEntry toneTxSeqTbl[] = {SEQ_ROW(ToneMute, until_moved)};
constexpr SeqTableEntry ANSamTxSeqTbl[] = {SEQ_ROW(ANSamTxInit, 1), SEQ_ROW(ANSamTx, until_moved)};

struct ToneRecipe {
    int hz;
    SeqTable table;
};

ToneRecipe recipe_of(LineTone tone) {
    switch (tone) {
    case LineTone::fax_calling: return {1100, faxTxSeqTbl};
    case LineTone::data_calling: return {1300, v25TxSeqTbl};
    case LineTone::hz1500: return {1500, etcTxSeqTbl};
    case LineTone::answer: return {2100, ansTxSeqTbl};
    case LineTone::answer_reversals: return {2100, ansV32TxSeqTbl};
    case LineTone::hold: return {980, TONEqTxSeqTbl};
    default: return {0, toneTxSeqTbl};
    }
}

}  // namespace

void ToneTxConfig(L1Context& ctx, LineTone tone) {
    const auto [hz, table] = recipe_of(tone);
    ctx.toneTx.amplitude = AFEgetPeakLevel(*ctx.afe, ctx.connect.txLevel);
    ctx.toneTx.step = static_cast<u16>(phase_step(hz));
    start_tx(ctx, table);
}

void start_ansam(L1Context& ctx) { start_tx(ctx, ANSamTxSeqTbl); }

}  // namespace k41::pump
