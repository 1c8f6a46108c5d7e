/*
 * Searches for the start of a caller-ID message and then feeds the rest to the framer. After
 * CallerIDInit, FSK bits come one by one through CallerIDProcessing, and DTMF is looked for a
 * block at a time in CallerIDDtmfProcessing. Bits shift into `history`, newest in bit 0, and go to
 * the search for the current type until `synchronised` is set. With `fsk_or_dtmf` both searches
 * run side by side, and the first to succeed fixes the type, which shuts the other out.
 */
#include "modem/datapump/lowspeed/fsk/caller_id.h"

#include <algorithm>

#include "modem/datapump/shell/pump.h"

namespace k41::pump {
namespace {

using enum CallerIdType;

constexpr int character_bits = 10;

// With its start and stop bits, the first in bit 0.
constexpr u32 framed(u8 character) { return 1u << 9 | character << 1; }

void restart_framer(L1Context& ctx, UrtMode mode) { UrtRxInit(ctx.urt, *ctx.cram, mode); }

// ---- Bellcore, on hook: alternating bits to seize the channel, then marks.

void cidBellcore(L1Context& ctx, bool bit) {
    constexpr int seizure_bits = 100, mark_bits = 80;
    CallerIdState& id = ctx.callerId;
    if (!id.seizure_found) {
        // The current bit is already in bit 0 of the history, so bit 1 is the one before it. Two
        // equal bits in a row start the count again.
        id.run = bit != (id.history >> 1 & 1) ? id.run + 1 : 0;
        id.seizure_found = id.run == seizure_bits;
        if (id.seizure_found) id.run = 2;
        return;
    }
    // What is left of the seizure clears this count at each 0, so the 80 marks are counted from
    // its real end.
    id.run = bit ? id.run + 1 : 0;
    if (id.run < mark_bits) return;

    id.synchronised = true;
    restart_framer(ctx, UrtMode::async);
    // When either form may come, a first byte tells the controller which did.
    if (std::exchange(id.type, bellcore) == fsk_or_dtmf) UrtRxData(ctx.urt, character_bits, framed(0));
}

// ---- Bellcore, during a call: no seizure, so the message is known by its type, straight after the marks.

void cwcidBellcore(L1Context& ctx, bool bit) {
    constexpr int mark_bits = 36;
    constexpr u8 multiple_data = 0b1'0'000000, single_data = 0b11'0'00100;  // marks, start bit, the type's first bits
    CallerIdState& id = ctx.callerId;
    if (bit) {
        id.run = std::min(id.run + 1, mark_bits);
    } else if (id.run < mark_bits || ++id.zeros > 7) {
        id.run = id.zeros = 0;
    }
    const u8 history = low_byte(id.history);
    if (id.run == mark_bits && (history == multiple_data || history == single_data)) {
        id.synchronised = true;
        UrtRxData(ctx.urt, 8, reverse_bits(history, 8));
    }
}

// ---- NTT: a fixed header.

constexpr u8 NTT_State_tbl[] = {0x90, 0x81, 0x87, 0x90, 0x82};  // DLE SOH 07 DLE STX, even parity

void cidNTT(L1Context& ctx) {
    CallerIdState& id = ctx.callerId;
    const u32 frame = reverse_bits(id.history, character_bits);
    const bool too_quiet = protect_agc(ctx);
    if (!too_quiet && std::ranges::none_of(NTT_State_tbl, [&](u8 c) { return framed(c) == frame; })) return;
    // With ones in the history, a frame's start bit cannot be seen in place until ten new bits
    // have come, so header characters never share bits.
    id.history = ~0u;
    if (too_quiet) return;

    if (frame == framed(NTT_State_tbl[id.header_position])) {
        ++id.header_position;
    } else {
        // A header character out of turn may itself be the first of a new header: a second DLE
        // straight after the first leaves the position at 1. Frames outside the table were passed
        // over above and do not move it.
        id.header_position = frame == framed(NTT_State_tbl[0]) ? 1 : 0;
    }
    if (id.header_position < std::ssize(NTT_State_tbl)) return;

    id.synchronised = true;
    UrtRxClear(ctx.urt);
    // The search used up the header, so it is replayed for the controller to get the message
    // whole.
    for (const u8 character : NTT_State_tbl) UrtRxData(ctx.urt, character_bits, framed(character));
}

// ---- DTMF: a start digit, then one byte for each digit.

void start_dtmf_message(L1Context& ctx) {
    ctx.callerId.dtmf_started = true;
    restart_framer(ctx, UrtMode::bit_sync);
    if (std::exchange(ctx.callerId.type, dtmf) == fsk_or_dtmf) UrtRxData(ctx.urt, 8, 0xFF);
}

bool between_rings(const CallProgressState& progress) {
    return progress.type == CallProgressType::on_hook && !progress.ring.reported;
}

}  // namespace

void CallerIDInit(L1Context& ctx, CallerIdType type) {
    constexpr int dtmf_windows = 3;  // the digits are short
    ctx.callerId = {.dtmf = {}, .type = type, .history = ~0u};
    DTMF_Init(ctx.callerId.dtmf, dtmf_windows);
    if (type == ntt) restart_framer(ctx, UrtMode::async);
    if (type != dtmf) FskConfig(ctx, FskType::caller_id);
}

bool CallerIDProcessing(L1Context& ctx, bool bit) {
    CallerIdState& id = ctx.callerId;
    const CallProgressState& progress = ctx.callProgress;
    const bool on_hook = progress.type == CallProgressType::on_hook;
    if (!(ctx.callerIdOn && progress.ring_detection) && progress.type != CallProgressType::call_waiting) return false;
    // While a ring is reported the bit is taken but dropped, and the history stays as it was.
    if (on_hook && !between_rings(progress)) return true;

    id.history = id.history << 1 | bit;
    if (id.synchronised) {
        UrtRxData(ctx.urt, 1, bit);
    } else if (id.type == ntt) {
        cidNTT(ctx);
    } else if (id.type != dtmf) {
        on_hook ? cidBellcore(ctx, bit) : cwcidBellcore(ctx, bit);
    }
    return true;
}

void CallerIDDtmfProcessing(L1Context& ctx) {
    CallerIdState& id = ctx.callerId;
    if ((id.type != dtmf && id.type != fsk_or_dtmf) || !between_rings(ctx.callProgress)) return;

    const char key = DTMF_DetDigit(id.dtmf, DTMF_Decode(id.dtmf, ctx.l1Block.rx));
    if (!id.dtmf_started && (key == 'A' || key == 'B' || key == 'D')) start_dtmf_message(ctx);
    if (!id.dtmf_started) return;

    // The start digit is passed on too, and clears whatever count the FSK search left in `run`.
    // After that, over a second without a digit ends the message.
    if (key != dtmf_no_key) {
        id.run = 0;
        UrtRxData(ctx.urt, 8, static_cast<u8>(key));
    } else if (++id.run > blocks(1_s)) {
        end_caller_id(ctx);
    }
}

void end_caller_id(L1Context& ctx) {
    ctx.callerIdOn = false;
    AFEsetCallerId(*ctx.afe, 0);
}

}  // namespace k41::pump
