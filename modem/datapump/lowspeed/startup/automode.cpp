// Automode (V.32bis, annex A): finds the best modulation in common with a modem that has no V.8. The caller follows
// whichever answer signal it hears; the answerer offers V.32bis, V.22bis, V.21 and V.23 in turn.
#include "modem/datapump/lowspeed/startup/startup.h"
#include "modem/datapump/lowspeed/tones/notches.h"
#include "modem/datapump/lowspeed/v22/v22.h"
#include "modem/datapump/lowspeed/v32/v32.h"
#include "modem/datapump/shell/pump.h"

namespace k41::pump {
namespace {

constexpr int steady = blocks(100_ms);

void go_to(L1Context& ctx, int row) { SeqCtrl(ctx.l1Block.rxSeq, SEQ_ENTER_NEXT_RUN, row); }

// ---- Calling.

enum CallRow { listen_row, usb1_row, answer_tone_row };

void Pn2330Call0(L1Context& ctx) {
    ToneDetectors& tones = ctx.tones;
    const auto levelled = p1FrontEnd(ctx.front, ctx.l1Block.rx, {.stop = StopBand::hz1300});
    BusyDetect(ctx, ctx.front.input);

    if (DetectTone(levelled, tones.TD_ANS_struct, steady)) {
        start_tx(ctx, IdleTxSeqTbl);
        go_to(ctx, answer_tone_row);
        report_call_progress(ctx, CallProgressCode::answer_tone);
    }
    if (DetectTone(levelled, tones.TD_1300_struct, steady)) {
        FskConfig(ctx, FskType::v23_call);
    } else if (DetectTone(levelled, tones.TD_1650_struct, steady)) {
        FskConfig(ctx, FskType::v21);
    } else if (DetectTone(levelled, tones.TD_600_struct, steady) ||
               DetectTone(levelled, tones.TD_3000_struct, steady)) {
        Pn2330v32bCall(ctx);
    } else if (DetectTone(levelled, tones.TD_USB1_struct, blocks(160_ms))) {
        ctx.startup.usb1_blocks = 0;
        start_tx(ctx, IdleTxSeqTbl);
        go_to(ctx, usb1_row);
    } else if (nToneDetect(tones.toneBell103det, levelled, samples(500_ms))) {
        // Unscrambled ones pass this notch too, but would have been recognised by now. Bell 212 and Bell 103 answer
        // alike: V.22bis tries the first and falls back to the second.
        V22bConfig(ctx);
    }
}

// An automode answerer offers V.22bis for three seconds before V.32: only one that outlasts them has nothing better.
void Pn2330Call1(L1Context& ctx) {
    const auto levelled = p1FrontEnd(ctx.front, ctx.l1Block.rx);
    if (DetectTone(levelled, ctx.tones.TD_USB1_struct, 1)) {
        if (++ctx.startup.usb1_blocks == blocks(3100_ms)) V22bConfig(ctx);
    } else if (DetectTone(levelled, ctx.tones.TD_600_struct, 1)) {
        Pn2330v32bCall(ctx);
    }
}

// After a second of answer tone, AA tells the answerer that we have V.32.
void Pn2330Call2(L1Context& ctx) {
    const auto levelled = p1FrontEnd(ctx.front, ctx.l1Block.rx);
    if (!DetectTone(levelled, ctx.tones.TD_ANS_struct, 1)) return go_to(ctx, listen_row);
    if (++ctx.startup.answer_tone_blocks == blocks(920_ms)) Pn2330v32bCall(ctx);
}

constexpr SeqTableEntry Pn2330CallSeqTbl[] = {
    SEQ_ROW(Pn2330Call0, until_moved),
    SEQ_ROW(Pn2330Call1, until_moved),
    SEQ_ROW(Pn2330Call2, until_moved),
};

// ---- Answering.

enum AnswerRow { v32_silence_row = 3, v21_row = 5 };

void Pn2330AnsV25s0(L1Context& ctx) {
    const auto levelled = p1FrontEnd(ctx.front, ctx.l1Block.rx, {.stop = StopBand::hz2100});
    if (DetectTone(levelled, ctx.tones.TD_1800_struct, steady)) go_to(ctx, v32_silence_row);
}

void Pn2330AnsV25s1(L1Context& ctx) { start_tx(ctx, IdleTxSeqTbl); }

void Pn2330AnsV32(L1Context& ctx) {
    idle_sequencers(ctx);
    V32bConfig(ctx, V32Role::answering);
}

void Pn2330AnsFsk(L1Context& ctx) {
    FskRx(ctx);
    if (ctx.fskData.rx.ones > 10) start_rx(ctx, FskRxSeqTbl);
}

void Pn2330AnsV23(L1Context& ctx) { FskConfig(ctx, FskType::v23_answer); }

constexpr SeqTableEntry Pn2330AnsSeqTbl[] = {
    SEQ_ROW(Pn2330AnsV25s0, blocks(2700_ms)),
    SEQ_ROW(Pn2330AnsV25s1, blocks(70_ms)),
    SEQ_ROW(V22bConfig, 1),
    SEQ_ROW(Pn2330AnsV25s1, blocks(70_ms)),
    SEQ_ROW(Pn2330AnsV32, 1),
    SEQ_ROW(Pn2330AnsFsk, blocks(2_s)),
    SEQ_ROW(Pn2330AnsV23, 1),
};

void reset(std::initializer_list<ToneDetectRecord*> detectors) {
    for (ToneDetectRecord* detector : detectors) DetectToneInit(*detector);
}

}  // namespace

void Pn2330Config(L1Context& ctx) {
    ToneDetectors& t = ctx.tones;
    reset({&t.TD_600_struct, &t.TD_1300_struct, &t.TD_1650_struct, &t.TD_1800_struct, &t.TD_ANS_struct,
           &t.TD_USB1_struct, &t.TD_3000_struct});
    ntdInit(t.toneBell103det, p1notch_2225);
    ctx.startup = {};
    if (ctx.connect.originate) {
        start_calling_tone(ctx);
        start_rx(ctx, Pn2330CallSeqTbl);
    } else {
        ToneTxConfig(ctx, LineTone::answer_reversals);
        start_rx(ctx, Pn2330AnsSeqTbl);
    }
}

void Pn2330v32bCall(L1Context& ctx) {
    ToneDetectors& t = ctx.tones;
    reset({&t.TD_600_Fs7200, &t.TD_2100_Fs7200, &t.TD_1300_Fs7200, &t.TD_1650_Fs7200, &t.TD_USB1_Fs7200});
    idle_sequencers(ctx);
    V32bConfig(ctx, V32Role::calling);
}

bool Pn2330c415(L1Context& ctx, i32 sample) {
    constexpr int rate = 7200;
    ToneDetectors& tones = ctx.tones;
    if (ctx.connect.startup == StartupKind::fixed) return false;

    if (dToneDetectSampleRate(tones.toneV22_7200det, sample, (133_ms).at(rate))) {
        V22bConfig(ctx);
    } else if (nToneDetectSampleRate(tones.tone1650_7200det, sample, (75_ms).at(rate))) {
        FskConfig(ctx, FskType::v21);
    } else if (nToneDetectSampleRate(tones.tone1300_7200det, sample, (75_ms).at(rate))) {
        FskConfig(ctx, FskType::v23_call);
    } else {
        return false;
    }
    use_legacy_pump(ctx);
    return true;
}

// An FSK caller takes the unscrambled ones for its answer tone, and replies with a steady mark. Our own echo has two
// lines, and either may be stronger than that.
void listen_for_fsk_caller(L1Context& ctx) {
    std::array<i16, legacy_block> block = ctx.l1Block.rx;
    for (i16& sample : block) sample = sat16(bq_fil(ctx.startup.own_2850, p1notch_2850, sample));
    const auto heard = p1FrontEnd(ctx.front, block, {.stop = StopBand::hz2250});
    if (nToneDetect(ctx.tones.tone1270det, heard, samples(50_ms))) FskConfig(ctx, FskType::bell103_answer);
    if (nToneDetect(ctx.tones.tone390det, heard, samples(100_ms))) FskConfig(ctx, FskType::v23_answer);
}

void Pn2330AnsFallbackToFsk(L1Context& ctx) {
    ctx.connect.startup = StartupKind::automode;
    use_legacy_pump(ctx);
    FskConfig(ctx, FskType::v21);
    start_rx(ctx, Pn2330AnsSeqTbl, v21_row);
}

void Pn2330v8AnsFallback(L1Context& ctx) {
    ctx.connect.startup = StartupKind::automode;
    ctx.connect.modulation = Modulation::v22bis;
    ctx.connect.maxRate = RateCode::bps2400;
    V22bConfig(ctx);
}

}  // namespace k41::pump
