// The start of a fax call (T.30, phase A). The caller sends CNG until the called machine's answer tone has come and
// gone, or its first frames arrive without one; from there the controller leads.
#include "modem/datapump/lowspeed/startup/startup.h"
#include "modem/datapump/shell/pump.h"

namespace k41::pump {
namespace {

std::span<const i32> listen(L1Context& ctx) {
    return p1FrontEnd(ctx.front, ctx.l1Block.rx, {.hum = true, .stop = StopBand::hz1100});
}

void hand_over(L1Context& ctx) {
    idle_sequencers(ctx);
    report_status(ctx, PumpStatus::fax_connected, true);
}

void FaxCallV25S0(L1Context& ctx) {
    const auto levelled = listen(ctx);
    BusyDetect(ctx, ctx.front.input);
    if (DetectTone(levelled, ctx.tones.TD_1650_struct, blocks(100_ms))) return hand_over(ctx);
    if (DetectTone(levelled, ctx.tones.TD_ANS_struct, blocks(100_ms))) SeqCtrl(ctx.l1Block.rxSeq, SEQ_END_ENTRY);
}

void FaxCallV25S1(L1Context& ctx) {
    if (!DetectTone(listen(ctx), ctx.tones.TD_ANS_struct, 1)) hand_over(ctx);
}

constexpr SeqTableEntry FaxCallSeqTbl[] = {SEQ_ROW(FaxCallV25S0, until_moved), SEQ_ROW(FaxCallV25S1, until_moved)};

}  // namespace

void FaxModeConnect(L1Context& ctx) {
    ctx.blockPump = Legacy_DataPump;
    ctx.faxParams.v21Armed = ctx.faxParams.v21Heard = false;
    if (ctx.connect.originate) {
        DetectToneInit(ctx.tones.TD_ANS_struct);
        DetectToneInit(ctx.tones.TD_1650_struct);
        ToneTxConfig(ctx, LineTone::fax_calling);
        start_rx(ctx, FaxCallSeqTbl);
    } else {
        ToneTxConfig(ctx, LineTone::answer);
        start_rx(ctx, IdleRxSeqTbl);
    }
}

}  // namespace k41::pump
