/*
 * Sends a digit, or holds a tone pair, through two nested sequencers. The outer table's single row
 * runs dial.seq, whose own table is rebuilt for each digit and steps through phase reset, on time,
 * off time and inter-digit time. Pulse digits go round the on and off rows until their count is
 * used up. The last inter-digit block hands the transmitter back to the idle table.
 */
#include "modem/datapump/lowspeed/line/dialler.h"

#include "modem/datapump/dsp/arithmetic.h"
#include "modem/datapump/shell/commands.h"
#include "modem/datapump/shell/pump.h"

namespace k41::pump {
namespace {

// Positions in DialTxSeqTbl2, so they must follow the order of the rows in start_digit.
enum DialRow { init_row, on_row };

struct TonePair {
    int high_hz, low_hz;
};

// By digit code: 0 to 9, A to D, star, hash.
constexpr TonePair txTable[] = {
    {1336, 941}, {1209, 697}, {1336, 697}, {1477, 697}, {1209, 770}, {1336, 770}, {1477, 770}, {1209, 852},
    {1336, 852}, {1477, 852}, {1633, 697}, {1633, 770}, {1633, 852}, {1633, 941}, {1209, 941}, {1477, 941},
};

i32 next_sample(DialState::Tone& tone) {
    tone.phase += tone.step;
    return mul_q15(tone.level, cossin(tone.phase).sin);
}

// The count runs down from the row's table entry to 1. A row one block long is in its first and
// last block at once.
bool in_first_block(const DialState& dial) { return dial.seq.count == dial.seq.table[dial.seq.position].count; }
bool in_last_block(const DialState& dial) { return dial.seq.count == 1; }
bool pulsing(const DialState& dial) { return dial.pulse && !dial.held; }

void dialTxInit(L1Context& ctx) {
    ctx.dial.high.phase = ctx.dial.low.phase = 0;
    ctx.dial.dialling = true;
}

// While the precise dialler makes the pulses, the front end ignores these hook changes and the rows only keep time.
void dialTxOn(L1Context& ctx) {
    DialState& dial = ctx.dial;
    if (!pulsing(dial)) {
        for (i16& sample : std::span(ctx.l1Block.tx).first(ctx.voiceActive ? voice_block : legacy_block))
            sample = sat16(next_sample(dial.high) + next_sample(dial.low));
    } else if (in_first_block(dial)) {
        AFEmakePulse(*ctx.afe);
    }
}

void dialTxOff(L1Context& ctx) {
    DialState& dial = ctx.dial;
    if (!pulsing(dial)) return;
    if (in_first_block(dial)) {
        AFEmakeBreak(*ctx.afe);
        --dial.pulses;
    }
    // The count fell in this row's first block, so a digit of 3 comes back to the on row with 2
    // and then 1 left, and passes to the idle row at 0.
    if (in_last_block(dial) && dial.pulses > 0) SeqCtrl(dial.seq, SEQ_ENTER_NEXT_RUN, on_row);
}

void dialTxIdle(L1Context& ctx) {
    ctx.dial.dialling = false;
    if (in_last_block(ctx.dial)) end_dial_digit(ctx);
}

void dialTx(L1Context& ctx) { SeqRun(ctx, ctx.dial.seq); }

constexpr SeqTableEntry DialTxSeqTbl[] = {SEQ_ROW(dialTx, until_moved)};

// The added 5 ms does the rounding, and a time of 0 still gets one block.
i32 nearest_blocks(int ms) { return std::max(1, blocks(ms * 1_ms + 5_ms)); }

// The row counts are fixed here, so newly configured times apply from the next digit. A held
// pair's on row does not time out but waits to be moved on.
void start_digit(L1Context& ctx, bool held) {
    DialState& dial = ctx.dial;
    dial.held = held;
    dial.DialTxSeqTbl2 = {{
        SEQ_ROW(dialTxInit, 1),
        SEQ_ROW(dialTxOn, held ? until_moved : nearest_blocks(dial.on_ms)),
        SEQ_ROW(dialTxOff, nearest_blocks(dial.off_ms)),
        SEQ_ROW(dialTxIdle, nearest_blocks(dial.inter_digit_ms)),
    }};
    SeqCtrl(dial.seq, SEQ_GOTO_NOW, dial.DialTxSeqTbl2);
    start_tx(ctx, DialTxSeqTbl);
}

}  // namespace

void ModemConfigDial(L1Context& ctx) {
    DialState& dial = ctx.dial;
    dial.on_ms = ctx.reply.payload[0];
    dial.off_ms = ctx.reply.payload[1];
    dial.pulse = ctx.reply.payload[2] != 0;
    dial.inter_digit_ms = wrap16(ctx.reply.word(4));
    if (ctx.voiceActive) ModemVceGoToDataMode(ctx);
    ModemSetC0Ack(ctx, DpCommandId::config_dial);
}

void ModemSetDTMFlevels(L1Context& ctx) {
    // Tenths of a dB are rounded to whole ones: 85 becomes (85 + 5) / 10 = 9, so the level asked
    // for is -9.
    const auto peak = [&](int tenths_db_down) { return AFEgetPeakLevel(*ctx.afe, -((tenths_db_down + 5) / 10)); };
    ctx.dial.low.level = peak(ctx.reply.payload[0]);
    ctx.dial.high.level = peak(ctx.reply.payload[1]);
    ModemSetC0Ack(ctx, DpCommandId::set_dtmf_levels);
}

void ModemDialDigit(L1Context& ctx) {
    DialState& dial = ctx.dial;
    const int digit = ctx.reply.payload[0] & 0x0F;
    start_digit(ctx, false);
    if (ctx.voice.audio.capture) VoiceMicRelay(ctx, false);
    if (dial.pulse) {
        dial.pulses = digit == 0 ? 10 : digit;
        AFESetPulseDial(*ctx.afe, {low_byte(dial.pulses), low_byte(dial.on_ms), low_byte(dial.off_ms)});
    } else {
        dial.high.step = static_cast<u16>(phase_step(txTable[digit].high_hz));
        dial.low.step = static_cast<u16>(phase_step(txTable[digit].low_hz));
    }
    ModemSetC0Ack(ctx, DpCommandId::dial_digit);
}

// Takes ready phase steps instead of a digit code. Being held overrides pulse mode, so the pair
// sounds even when pulse dialling is configured.
void ModemDialDigit_TT(L1Context& ctx, u16 step1, u16 step2) {
    ctx.dial.high.step = step1;
    ctx.dial.low.step = step2;
    start_digit(ctx, true);
}

void end_dial_digit(L1Context& ctx) {
    ctx.dial.held = ctx.dial.dialling = false;
    if (ctx.voiceActive) VoiceSetSeqs(ctx, VoiceDirection::idle);
    start_tx(ctx, IdleTxSeqTbl);
}

}  // namespace k41::pump
