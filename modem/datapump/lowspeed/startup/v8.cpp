// The pump's share of V.8 and V.8bis: the tones, the timing and the V.21 channel. The controller writes and reads the
// messages, and repeats the connect command with the chosen modulation once it has CM or JM.
#include "modem/common/fixed_point.h"
#include "modem/datapump/lowspeed/startup/startup.h"
#include "modem/datapump/lowspeed/tones/notches.h"
#include "modem/datapump/lowspeed/v22/v22.h"
#include "modem/datapump/lowspeed/v32/v32.h"
#include "modem/datapump/pcm/pcm.h"
#include "modem/datapump/shell/pump.h"

namespace k41::pump {
namespace {

void next_row(L1Context& ctx) { SeqCtrl(ctx.l1Block.rxSeq, SEQ_END_ENTRY); }

// Gives the call up when what was heard is too faint to be a modem. The answerer hears it through a band-stop, whose
// loss is not the line's.
bool too_faint(L1Context& ctx) {
    constexpr i32 band_stop_gain = q15(0.3);
    const P1AgcRecord& agc = ctx.front.agc;
    return CheckGain(ctx, ctx.connect.originate ? agc.mantissa : mul_q15(agc.mantissa, band_stop_gain), agc.exponent);
}

void start_chosen_modulation(L1Context& ctx) {
    const Modulation modulation = ctx.connect.modulation;
    if (modulation < Modulation::v34_symmetric || modulation == Modulation::none) return FixedModeConfig(ctx);
    Ph2Control(ctx, Ph2ControlOp::half_duplex, modulation == Modulation::v34_half_duplex);
    Ph2Config(ctx);
}

// ---- Calling (V.8, 8.1).

void leave_v8(L1Context& ctx, PumpFunction start) {
    if (too_faint(ctx)) return;
    report_call_progress(ctx, CallProgressCode::answer_tone);
    idle_sequencers(ctx);
    start(ctx);
}

// The gain must stand still from here on, or it would flatten the envelope that we are looking for.
void found_answer_tone(L1Context& ctx) {
    ctx.ansam.found_2100 = true;
    lockP1Agc(ctx.front.agc);
    ntdInit(ctx.tones.toneANSdet, p1notch_2100);
    report_call_progress(ctx, CallProgressCode::classifying_answer);
}

// Waits for the answer tone, and tells ANSam from the tones of a modem without V.8.
void V8Call0(L1Context& ctx) {
    const auto levelled = p1FrontEnd(ctx.front, ctx.l1Block.rx);
    V21NotchTxEcho(ctx.ansam, levelled, V21Channel::low);
    if (ctx.connect.v8bis) V8bisToneDetect(ctx, ctx.front.input);
    if (ctx.ansam.found_2100 && ANSamDetect(ctx.ansam)) {
        if (!too_faint(ctx)) next_row(ctx);
        return;
    }

    BusyDetect(ctx, ctx.front.input);
    if (!ctx.ansam.found_2100) {
        if (nToneDetect(ctx.tones.toneANSdet, levelled, samples(52_ms))) found_answer_tone(ctx);
    } else if (nToneDetect(ctx.tones.toneANSdet, levelled, samples(1448_ms))) {
        return leave_v8(ctx, Pn2330v32bCall);
    }
    if (nToneDetect(ctx.tones.toneBell103det, levelled, samples(1_s))) return leave_v8(ctx, V22bConfig);
    if (ctx.connect.v8bis) FskRx(ctx);
}

// The silence Te, which lets ANSam disable the network's echo control.
void V8PreCM(L1Context&) {}

// JM will come at about the level of ANSam, so the receiver keeps that gain.
void V8StartCM(L1Context& ctx) {
    ModemRTSon(ctx);
    ctx.front.hum = {};
    ctx.fskData.rx.agc.lock({ctx.front.agc.exponent, ctx.front.agc.mantissa});
    ctx.startup.jm_received = false;
    report_call_progress(ctx, CallProgressCode::send_cm);
}

// CM goes out until the controller has JM.
void V8Call1(L1Context& ctx) {
    FskRx(ctx);
    if (!ctx.startup.jm_received) return;
    ctx.fskData.rx.agc.locked = false;
    next_row(ctx);
}

// CJ goes out.
void V8Call2(L1Context& ctx) {
    if (!ctx.fskData.tx.finished()) return;
    start_tx(ctx, IdleTxSeqTbl);
    p1RxGainCtl(ctx);
    next_row(ctx);
}

// The silence after CJ; phase 2 of V.34 and above times its own.
void V8Call3(L1Context& ctx) {
    if (ctx.connect.modulation >= Modulation::v34_symmetric) next_row(ctx);
}

void V8Call4(L1Context& ctx) { start_chosen_modulation(ctx); }

constexpr SeqTableEntry V8CallRxTbl[] = {
    SEQ_ROW(V8Call0, until_moved), SEQ_ROW(V8PreCM, blocks(700_ms) - 1), SEQ_ROW(V8StartCM, 1),
    SEQ_ROW(V8Call1, until_moved), SEQ_ROW(V8Call2, until_moved),        SEQ_ROW(V8Call3, blocks(40_ms)),
    SEQ_ROW(V8Call4, 1),
};

// ---- Answering (V.8, 8.2).

enum V8AnswerRow { ansam_row, silence_row, no_cm_row, jm_row };

// ANSam goes out, until CM comes or a caller without V.8 shows itself. Held open without limit, for a modem back from
// hold or for a call that begins as a voice call, the far end has V.8; and the line may still ring back, whose 440 Hz
// the 390 Hz detector would take for a V.23 caller.
void V8Ans0(L1Context& ctx) {
    SeqState& seq = ctx.l1Block.rxSeq;
    const bool without_limit = ctx.connect.connectFlags & connect_flag::reconnect;
    const auto levelled = p1FrontEnd(ctx.front, ctx.l1Block.rx, {.stop = StopBand::hz2100});
    if (nToneDetect(ctx.tones.tone1800det, levelled, samples(100_ms))) {
        ctx.startup.v32_caller = true;
        if (!too_faint(ctx)) SeqCtrl(seq, SEQ_ENTER_NEXT_RUN, no_cm_row);
    } else if (!without_limit && nToneDetect(ctx.tones.tone390det, levelled, samples(100_ms))) {
        if (!too_faint(ctx)) FskConfig(ctx, FskType::v23_answer);
    } else {
        FskRx(ctx);
        if (without_limit) SeqCtrl(seq, SEQ_SET_COUNT, 2);
    }
}

void V8Ans1(L1Context& ctx) { start_tx(ctx, IdleTxSeqTbl); }

void V8Ans2(L1Context& ctx) {
    idle_sequencers(ctx);
    ctx.startup.v32_caller ? V32bConfig(ctx, V32Role::answering) : Pn2330v8AnsFallback(ctx);
}

bool heard_cj_octet(L1Context& ctx) {
    FskRx(ctx);
    return UrtCJinRxFifo(ctx.urt);
}

// JM goes out until CJ; or until something louder than CM has been on the line for so long that CJ was surely missed.
void V8Ans3(L1Context& ctx) {
    StartupState& state = ctx.startup;
    const FskAgc& agc = ctx.fskData.rx.agc;
    if (heard_cj_octet(ctx)) ++state.cj_octets;
    if (agc.gain.exponent < agc.saved.exponent && agc.gain.mantissa < agc.saved.mantissa) ++state.louder_blocks;
    if (state.cj_octets < 2 && state.louder_blocks <= blocks(1900_ms)) return;
    start_tx(ctx, IdleTxSeqTbl);
    next_row(ctx);
}

// The controller wants all three octets; one takes 33 ms.
void V8Wait3CJ(L1Context& ctx) {
    if (heard_cj_octet(ctx)) next_row(ctx);
}

void V8Ans4(L1Context& ctx) { ctx.fskData.rx.agc.gain = ctx.fskData.rx.agc.saved; }
void V8Ans5(L1Context& ctx) { start_chosen_modulation(ctx); }

constexpr SeqTableEntry V8AnsSeqTbl[] = {
    SEQ_ROW(V8Ans0, blocks(5_s)), SEQ_ROW(V8Ans1, blocks(50_ms)),    SEQ_ROW(V8Ans2, 1),
    SEQ_ROW(V8Ans3, until_moved), SEQ_ROW(V8Wait3CJ, blocks(40_ms)), SEQ_ROW(V8Ans4, 1),
    SEQ_ROW(V8Ans5, 1),
};

// ---- V.8bis.

void V8bisRxState0(L1Context& ctx) {
    p1FrontEnd(ctx.front, ctx.l1Block.rx);
    V8bisToneDetect(ctx, ctx.front.input);
    FskRx(ctx);
}

constexpr SeqTableEntry V8bisSeqTbl[] = {SEQ_ROW(V8bisRxState0, until_moved)};

void open_negotiation(L1Context& ctx, FskType channel, SeqTable table) {
    ctx.front.hum = {};
    ctx.startup = {};
    initP1Agc(ctx.front.agc);
    FskConfig(ctx, channel);
    start_rx(ctx, table);
    report_call_progress(ctx, CallProgressCode::tones);
}

}  // namespace

void V8Config(L1Context& ctx) {
    ToneDetectors& tones = ctx.tones;
    const bool v8bis = ctx.connect.v8bis;
    if (ctx.connect.originate) {
        AMDetOpen(ctx.ansam);
        ntdInit(tones.toneANSdet, p1notch_2100, 3, 1);
        ntdInit(tones.toneBell103det, p1notch_2225);
        open_negotiation(ctx, v8bis ? FskType::v8bis_call : FskType::v8_call, V8CallRxTbl);
    } else {
        ntdInit(tones.tone1800det, p1notch_1800);
        ntdInit(tones.tone390det, p1notch_390);
        open_negotiation(ctx, v8bis ? FskType::v8bis_answer : FskType::v8_answer, V8AnsSeqTbl);
        start_ansam(ctx);
    }
    request_qc_profile(ctx);
}

void V8JMDetected(L1Context& ctx) { ctx.startup.jm_received = true; }

void V8CMDetected(L1Context& ctx) {
    SeqState& seq = ctx.l1Block.rxSeq;
    if (!seq.runs(V8AnsSeqTbl)) return;  // too late: another start-up has begun
    p1RxGainCtl(ctx);
    start_tx(ctx, FskTxSeqTbl);
    SeqCtrl(seq, SEQ_ENTER_NEXT_RUN, jm_row);
}

void V8bisConfig(L1Context& ctx) {
    open_negotiation(ctx, ctx.connect.originate ? FskType::v8bis_call : FskType::v8bis_answer, V8bisSeqTbl);
}

}  // namespace k41::pump
