// How the pump reports to the controller: the status registers and reply packets.
#pragma once

#include <array>
#include <span>

#include "modem/common/bytes.h"
#include "modem/cram/comm_ram.h"

namespace k41::pump {

struct L1Context;

// Holds a command on entry to its handler, and the reply on exit. Left alone, the command goes back as it came.
struct DpReplyBuffer {
    std::array<u8, mailbox_capacity> payload{};
    u8 length = 0;
    u8 id = 0;  // 0: send nothing

    u16 word(int at) const { return load_le16(&payload[at]); }
    void set(DpReplyId reply, std::span<const u8> bytes);
};

// Register updates that do not interrupt the controller.
void ModemStatusUpdate(CommRam& cram, PumpStatus status);
void ModemStatusUpdate(CommRam& cram, u8 status_bits, bool set);
void interrupt_host(CommRam& cram);

// The same, with the interrupt.
void report_status(L1Context& ctx, PumpStatus status);
void report_status(L1Context& ctx, PumpStatus status, bool carrier);
void report_carrier(L1Context& ctx, bool carrier);
void report_call_progress(L1Context& ctx, CallProgressCode code);

// An unsolicited packet. It is lost, and the result false, while the controller has not taken the last one.
bool send_report(L1Context& ctx, DpReplyId id, std::span<const u8> payload);
void LY2FaxCdDropped(L1Context& ctx);

void ModemSetC0Ack(L1Context& ctx, DpCommandId id);

}  // namespace k41::pump
