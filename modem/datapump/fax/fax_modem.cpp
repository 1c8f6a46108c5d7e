/*
 * Puts both directions of the pump on their idle sequences, then moves at most one of them to the
 * sequence that the fax parameters call for. Parameters that match no branch leave both idle.
 */
#include "modem/datapump/fax/fax_modem.h"

#include "modem/datapump/shell/pump.h"

namespace k41::pump {
namespace {

using namespace fax;

constexpr SeqTableEntry FaxTxSeqTbl[] = {SEQ_ROW(FaxTx, until_moved)};
constexpr SeqTableEntry FaxRxSeqTbl[] = {SEQ_ROW(FaxRx, until_moved)};
constexpr SeqTableEntry SilenceRxSeqTbl[] = {SEQ_ROW(FaxRxSilence, until_moved)};

bool is_high_speed(FaxModulation modulation) {
    using enum FaxModulation;
    return modulation == v27ter || modulation == v29 || modulation == v17_short || modulation == v17_long;
}

}  // namespace

void FaxInit(L1Context& ctx) {
    const FaxParams& wanted = ctx.faxParams;
    set_block_format(ctx, legacy_block, legacy_rate);
    start_tx(ctx, IdleTxSeqTbl);
    start_rx(ctx, IdleRxSeqTbl);
    // Done for a receive request too, so that no step of an earlier burst stays in faxTx.
    SeqCtrl(ctx.fax.faxTx, SEQ_GOTO_NOW, IdleTxSeqTbl);
    UrtTxInit(ctx.urt, *ctx.cram, UrtMode::bit_sync);
    if (!wanted.faxReceive) UrtRxInit(ctx.urt, *ctx.cram, UrtMode::bit_sync);
    RxInit(ctx);

    if (is_high_speed(wanted.faxModulation)) {
        // Set before either direction's sequence is started. A request for silence does not come
        // here, and the pointer keeps its earlier value.
        ctx.fax.scheme = &scheme_of(wanted.faxModulation, wanted.faxRate);
        if (wanted.faxReceive) {
            SeqCtrl(ctx.fax.rx.seq, SEQ_GOTO_NOW, receive_sequence_of(wanted.faxModulation));
            start_rx(ctx, FaxRxSeqTbl);
        } else {
            TxInit(ctx);
            start_tx(ctx, FaxTxSeqTbl);
        }
    } else if (wanted.faxModulation == FaxModulation::silence && wanted.faxReceive) {
        start_rx(ctx, SilenceRxSeqTbl);
    }

    report_status(ctx, PumpStatus::idle, false);
    ModemRTSon(ctx);
}

}  // namespace k41::pump
