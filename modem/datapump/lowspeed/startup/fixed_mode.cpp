// The V.25 start-up for one requested modulation: the answerer sends its tone, and the caller waits for that and then
// for the answerer's carrier.
#include "modem/datapump/lowspeed/startup/startup.h"
#include "modem/datapump/lowspeed/tones/notches.h"
#include "modem/datapump/lowspeed/v22/v22.h"
#include "modem/datapump/lowspeed/v32/v32.h"
#include "modem/datapump/shell/pump.h"

namespace k41::pump {
namespace {

// How long a carrier must last to count, whether it comes in place of the answer tone
// (FM_CALL_V25_S0) or after it (FM_CALL_2).
constexpr int carrier_samples = samples(155_ms);

bool wants_v22(const L1Context& ctx) {
    return ctx.connect.modulation == Modulation::bell212 || ctx.connect.modulation == Modulation::v22 ||
           ctx.connect.modulation == Modulation::v22bis;
}

bool wants_v32(const L1Context& ctx) {
    return ctx.connect.modulation == Modulation::v32 || ctx.connect.modulation == Modulation::v32bis;
}

// ---- Calling.

enum FmCallRow { answer_tone_row, v32_row, carrier_row };

// An answerer may skip the tone, or be a Bell type that sends 2225 Hz for it.
void FM_CALL_V25_S0(L1Context& ctx) {
    ToneDetectors& tones = ctx.tones;
    // The band-stop is for our own calling tone, which may still be going out. The later rows do
    // without it, as the transmitter is idle by then and a V.23 answerer's carrier is itself at
    // 1300 Hz.
    const auto levelled = p1FrontEnd(ctx.front, ctx.l1Block.rx, {.stop = StopBand::hz1300});
    BusyDetect(ctx, ctx.front.stopped);

    // For Bell 103 this detector is tuned to 2225 Hz, so 100 ms of that tone is taken here, well
    // before the one-second test below can choose V.22bis.
    if (nToneDetect(tones.toneANSdet, levelled, samples(100_ms))) {
        start_tx(ctx, IdleTxSeqTbl);
        SeqCtrl(ctx.l1Block.rxSeq, SEQ_ENTER_NEXT_RUN, wants_v32(ctx) ? v32_row : carrier_row);
        report_call_progress(ctx, CallProgressCode::answer_tone);
    } else if (nToneDetect(tones.toneBell103det, levelled, samples(1_s))) {
        V22bConfig(ctx);
    } else if (wants_v22(ctx) ? dToneDetect(tones.toneV22det, levelled, carrier_samples)
                              : wants_v32(ctx) && dToneDetect(tones.toneV32det, levelled, carrier_samples)) {
        FixedModeConfig(ctx);
    }
}

// V.32 starts after a second of answer tone, or as soon as the answerer's AC is there.
void FM_V32B_1(L1Context& ctx) {
    // A tone that stops early does not send us back: the row then waits for AC.
    const auto levelled = p1FrontEnd(ctx.front, ctx.l1Block.rx);
    if (nToneDetect(ctx.tones.toneANSdet, levelled, samples(900_ms)) ||
        dToneDetect(ctx.tones.toneV32det, levelled, samples(10_ms))) {
        FixedModeConfig(ctx);
    }
}

void FM_CALL_2(L1Context& ctx) {
    const auto levelled = p1FrontEnd(ctx.front, ctx.l1Block.rx);
    // V.32 never gets here, since the first row sends it to v32_row. What is left is the V.22
    // family, known by its unscrambled ones, and the FSK modes, known by the carrier in sigA.
    if (wants_v22(ctx) ? DetectTone(levelled, ctx.tones.TD_USB1_struct, blocks(160_ms))
                       : nToneDetect(ctx.tones.sigA, levelled, carrier_samples) != 0) {
        FixedModeConfig(ctx);
    }
}

// The rows must stay in the order of FmCallRow, whose values SeqCtrl takes as row numbers.
constexpr SeqTableEntry FmCallSeqTbl[] = {
    SEQ_ROW(FM_CALL_V25_S0, until_moved),
    SEQ_ROW(FM_V32B_1, until_moved),
    SEQ_ROW(FM_CALL_2, until_moved),
};

const NotchCoefs& answer_carrier(Modulation modulation) {
    if (modulation == Modulation::bell103) return p1notch_2225;
    // V.21 takes the last choice, 1650 Hz. So do V.22 and V.32, but for them sigA is not
    // consulted.
    return modulation == Modulation::v23 || modulation == Modulation::v23_half_duplex ? p1notch_1300 : p1notch_1650;
}

void start_calling(L1Context& ctx) {
    ToneDetectors& tones = ctx.tones;
    // A Bell 103 answerer sends 2225 Hz as its answer tone, so this replaces the 2100 Hz notch
    // that arm_detectors has just set.
    if (ctx.connect.modulation == Modulation::bell103) ntdInit(tones.toneANSdet, p1notch_2225);
    ntdInit(tones.sigA, answer_carrier(ctx.connect.modulation));
    start_calling_tone(ctx);
    start_rx(ctx, FmCallSeqTbl);
}

// ---- Answering.

// A V.32 caller's AA cuts the tone short.
void FM_ANS_0(L1Context& ctx) {
    // Keeps our own answer tone out of the 1800 Hz detector.
    const auto levelled = p1FrontEnd(ctx.front, ctx.l1Block.rx, {.stop = StopBand::hz2100});
    if (wants_v32(ctx) && nToneDetect(ctx.tones.tone1800det, levelled, samples(100_ms))) {
        SeqCtrl(ctx.l1Block.rxSeq, SEQ_END_ENTRY);
    }
}

void FM_ANS_1(L1Context& ctx) { start_tx(ctx, IdleTxSeqTbl); }
void FM_ANS_2(L1Context& ctx) { FixedModeConfig(ctx); }

// Without AA, the modulation starts after 2700 + 80 ms: the tone, then a silence.
constexpr SeqTableEntry FmAnsSeqTbl[] = {
    SEQ_ROW(FM_ANS_0, blocks(2700_ms)),
    SEQ_ROW(FM_ANS_1, blocks(80_ms)),
    SEQ_ROW(FM_ANS_2, 1),
};

void start_answering(L1Context& ctx) {
    // The phase reversals disable the network's echo cancellers, which would disturb V.32's own.
    ToneTxConfig(ctx, wants_v32(ctx) ? LineTone::answer_reversals : LineTone::answer);
    start_rx(ctx, FmAnsSeqTbl);
}

// Both ends arm the same detectors; the 1300 and 1650 Hz ones are not run in this start-up.
void arm_detectors(ToneDetectors& tones) {
    ntdInit(tones.tone1650det, p1notch_1650);
    ntdInit(tones.tone1800det, p1notch_1800);
    ntdInit(tones.toneBell103det, p1notch_2225);
    ntdInit(tones.toneANSdet, p1notch_2100);
    ntdInit(tones.tone1300det, p1notch_1300);
    dtdInit(tones.toneV32det, p1notch_3000, p1notch_600);
    dtdInit(tones.toneV22det, p1notch_USB1, p1notch_2850);
    DetectToneInit(tones.TD_USB1_struct);
}

}  // namespace

void start_calling_tone(L1Context& ctx) {
    ToneTxConfig(ctx, ctx.connect.lineOption == CallingTone::v25 ? LineTone::data_calling : LineTone::silence);
}

void FmConfig(L1Context& ctx) {
    // Must come first: run after start_calling, it would put toneANSdet back to 2100 Hz for Bell
    // 103.
    arm_detectors(ctx.tones);
    ctx.connect.originate ? start_calling(ctx) : start_answering(ctx);
}

void FixedModeConfig(L1Context& ctx) {
    const bool calling = ctx.connect.originate;
    // Ends the start-up's own sequences before the modulation installs its own.
    idle_sequencers(ctx);
    switch (ctx.connect.modulation) {
    case Modulation::bell103: return FskConfig(ctx, calling ? FskType::bell103_call : FskType::bell103_answer);
    case Modulation::v21:
    case Modulation::v21_channel2: return FskConfig(ctx, FskType::v21);
    case Modulation::v23: return FskConfig(ctx, calling ? FskType::v23_call : FskType::v23_answer);
    case Modulation::v23_half_duplex:
        // One way only: the caller receives and the answerer transmits.
        return FskConfig(ctx, calling ? FskType::v23_receive_only : FskType::v23_transmit_only);
    case Modulation::bell212:
    case Modulation::v22:
    case Modulation::v22bis: return V22bConfig(ctx);
    case Modulation::v32:
    case Modulation::v32bis: return V32bConfig(ctx, calling ? V32Role::calling : V32Role::answering);
    // V.8 can come here with Modulation::none; the sequencers have been idled and nothing new
    // starts.
    default: return;
    }
}

}  // namespace k41::pump
