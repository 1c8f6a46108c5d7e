/*
 * Passes the pump's state to the controller through shared registers and mailbox packets. The
 * report functions that write a register do so first and ring the doorbell last, so that the
 * interrupt finds the new value in place. Replies to commands wait in the context's buffer
 * instead.
 */
#include "modem/datapump/shell/status.h"

#include <algorithm>

#include "modem/datapump/shell/context.h"

namespace k41::pump {

void DpReplyBuffer::set(DpReplyId reply, std::span<const u8> bytes) {
    id = raw(reply);
    // Bytes beyond the payload's capacity are dropped without notice.
    length = static_cast<u8>(std::min(bytes.size(), payload.size()));
    std::ranges::copy(bytes.first(length), payload.begin());
}

void ModemStatusUpdate(CommRam& cram, PumpStatus status) {
    u8& reg = cram[CommRamRegister::modem_status];
    // The old field is cleared first, or its bits would mix with the new status.
    reg = static_cast<u8>((reg & ~pump_status_mask) | raw(status));
}

void ModemStatusUpdate(CommRam& cram, u8 status_bits, bool set) {
    u8& reg = cram[CommRamRegister::modem_status];
    reg = static_cast<u8>(set ? reg | status_bits : reg & ~status_bits);
}

void interrupt_host(CommRam& cram) { LY2WriteRegister(cram, CommRamRegister::host_doorbell, 1); }

void report_status(L1Context& ctx, PumpStatus status) {
    ModemStatusUpdate(*ctx.cram, status);
    interrupt_host(*ctx.cram);
}

void report_status(L1Context& ctx, PumpStatus status, bool carrier) {
    // No interrupt yet: report_carrier rings once for both changes.
    ModemStatusUpdate(*ctx.cram, status);
    report_carrier(ctx, carrier);
}

void report_carrier(L1Context& ctx, bool carrier) {
    ModemStatusUpdate(*ctx.cram, status_bit::carrier, carrier);
    interrupt_host(*ctx.cram);
}

void report_call_progress(L1Context& ctx, CallProgressCode code) {
    (*ctx.cram)[CommRamRegister::call_progress] = raw(code);
    interrupt_host(*ctx.cram);
}

bool send_report(L1Context& ctx, DpReplyId id, std::span<const u8> payload) {
    return LY2SetMailboxPacket(*ctx.cram, id, payload);
}

void LY2FaxCdDropped(L1Context& ctx) { send_report(ctx, DpReplyId::DP_FAX_CD, std::array<u8, 2>{}); }

// This overwrites the command in the same buffer, so a handler must read its arguments first.
void ModemSetC0Ack(L1Context& ctx, DpCommandId id) { ctx.reply.set(DpReplyId::DP_ACK, bytes_of(id)); }

}  // namespace k41::pump
