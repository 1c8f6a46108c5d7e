// The data pump as the module's entry and the modulations see it: set-up, the pass, the command dispatch, the way
// back to idle. Everything here runs under the data-pump lock.
#pragma once

#include <span>

#include "modem/datapump/shell/context.h"

namespace k41::pump {

// Once, on a zeroed context.
void L1config(L1Context& ctx, AFEContext& afe, CommRam& cram);
void L1destroy(L1Context& ctx);   // frees the working memory
void L1Main(L1Context& ctx);      // once for each codec block
void ModemTasks(L1Context& ctx);  // at each ring of the doorbell

// The block pump of everything that runs at 9600 Hz on the two sequencers of the L1Block.
void Legacy_DataPump(L1Context& ctx);
void use_legacy_pump(L1Context& ctx);          // installs it and sets the codec's rate; the sequencers stay
void returnToLegacy_DataPump(L1Context& ctx);  // the same, idle
void IdleConfig(L1Context& ctx);               // the same, and tells the controller

// Gives up a start-up, and returns true, when a receive gain of value << shift shows that there is no signal.
bool CheckGain(L1Context& ctx, i32 value, int shift);

void read_afe_config(L1Context& ctx);
void set_block_format(L1Context& ctx, int samples, int rate_hz);
int block_length(const L1Context& ctx);
int DSPread_16s(AFEContext& afe, std::span<i16> samples);
int DSPwrite_16s(AFEContext& afe, std::span<i16> samples);  // applies the gain trim in place
void TxRxGainTuning(std::span<i16> samples, int trim_tenths_db);
void report_rx_level(L1Context& ctx, std::span<const i16> samples);  // into rxLevel and its DSP-memory word

void TxIdle(L1Context& ctx);
void RxIdle(L1Context& ctx);
inline constexpr SeqTableEntry IdleTxSeqTbl[] = {SEQ_ROW(TxIdle, until_moved)};
inline constexpr SeqTableEntry IdleRxSeqTbl[] = {SEQ_ROW(RxIdle, until_moved)};

inline void start_tx(L1Context& ctx, SeqTable table, int row = 0) {
    SeqCtrl(ctx.l1Block.txSeq, SEQ_GOTO_NOW, table, row);
}
inline void start_rx(L1Context& ctx, SeqTable table, int row = 0) {
    SeqCtrl(ctx.l1Block.rxSeq, SEQ_GOTO_NOW, table, row);
}

inline void idle_sequencers(L1Context& ctx) {
    start_tx(ctx, IdleTxSeqTbl);
    start_rx(ctx, IdleRxSeqTbl);
}

void ModemRTSon(L1Context& ctx);
void ModemRTSoff(L1Context& ctx);

}  // namespace k41::pump
