// The doorbell runs the pump's dispatch in the sender's thread, so the answer has normally arrived by the time the
// command has been put. The waits are for a pump whose interrupt is masked, or that has stopped answering.
#include "modem/controller/transport/command.h"

#include <atomic>

#include "modem/common/bytes.h"
#include "modem/common/duration.h"
#include "modem/controller/task/overlay.h"
#include "modem/controller/transport/comm_ram_access.h"
#include "modem/services/locks.h"
#include "modem/services/runtime.h"

namespace k41::controller {
namespace {

constexpr Duration patience = 1_s;

std::atomic<bool> dsp_done = false;

// Holds the command mailbox against a second sender, if it can.
class MailboxClaim {
public:
    MailboxClaim() : held_(linux_QMTGetExclusive(ExclusiveId::command_mailbox)) {}
    ~MailboxClaim() {
        if (held_) linux_QMTFreeExclusive(ExclusiveId::command_mailbox);
    }
    MailboxClaim(const MailboxClaim&) = delete;
    MailboxClaim& operator=(const MailboxClaim&) = delete;

    bool held() const { return held_; }

private:
    bool held_;
};

// A yield need not sleep every time, but does at least every other time: the count bounds the wait if the clock stops.
bool wait_until(bool (*condition)()) {
    dsp_timer = ticks(patience);
    for (int yields = 0; !condition(); ++yields) {
        if (dsp_timer == 0 || yields > 2 * ticks(patience) || QMTTaskEnding()) return false;
        QMTTaskYield();
    }
    return true;
}

SendResult failed(const Command& command, SendResult why) {
    if (!MT_DSP_Error) MT_DSP_Error = command.frame();
    return why;
}

// The id goes in last: it is what hands the mailbox to the pump.
void dspdrv_PutCRAM(CramMailbox frame) {
    frame.length += frame.length % 2;  // the pump counts in words
    dsp_done = false;
    dspdrv_WriteCram(CommRamRegister::command_id + 1,
                     bytes_of(frame).subspan(1, mailbox_header_size - 1 + frame.length));
    set_register(CommRamRegister::command_id, frame.id);
    set_register(CommRamRegister::dsp_doorbell, 1);
}

SendResult cp_dsp(const Command& command) {
    if (!wait_until([] { return get_register(CommRamRegister::command_id) == raw(DpCommandId::none); }))
        return failed(command, SendResult::mailbox_busy);
    dspdrv_PutCRAM(command.frame());
    return SendResult::sent;
}

SendResult dsp_cp(const Command& command) {
    return wait_until([] { return dsp_done.load(); }) ? SendResult::sent : failed(command, SendResult::no_reply);
}

}  // namespace

SendResult SendPacketOut(const Command& command, PacketWaitMode wait) {
    const MailboxClaim claim;
    if (!claim.held()) return SendResult::mailbox_taken;
    const SendResult result = cp_dsp(command);
    return result != SendResult::sent || wait == PacketWaitMode::none ? result : dsp_cp(command);
}

SendResult send_pkt_to_dsp(const Command& command, PacketWaitMode wait) {
    const SendResult result = SendPacketOut(command, wait);
    if (result != SendResult::sent) return result;
    while (DPMemMgrBackground()) {
    }
    return result;
}

SendResult send_pkt_to_dsp_forced(const Command& command) {
    const MailboxClaim claim;
    dspdrv_PutCRAM(command.frame());
    return dsp_cp(command);
}

const CramMailbox& ask_dsp(const Command& command) {
    send_pkt_to_dsp(command, PacketWaitMode::data_reply);
    return dsp_response_data;
}

void signal_dsp_done() { dsp_done = true; }

}  // namespace k41::controller
