// Receiving in error-correction mode. Frames go to the host in order as soon as there is no gap before them, and a
// block is confirmed only when the host has all of it.
#include <algorithm>

#include "modem/common/bytes.h"
#include "modem/controller/fax/ecm.h"
#include "modem/controller/fax/host.h"
#include "modem/controller/fax/page_to_host.h"
#include "modem/controller/fax/receiver.h"
#include "modem/controller/fax/reports.h"
#include "modem/controller/fax/signalling.h"
#include "modem/controller/task/modem_task.h"

namespace k41::controller {
namespace {

using enum FaxResult;

// What the next page carrier brings.
enum class NextBlock : u8 { new_page, same_page, repair };

struct Block {
    FrameMap missing;
    int last_frame = ecm_block_frames - 1;
    bool length_known = false;
    bool abandoned = false;  // by EOR: what is missing stays so
    int next_frame = 0;      // for the host
    int next_byte = 0;

    bool complete() const {
        for (int frame = 0; frame <= last_frame; ++frame)
            if (missing.wants(frame)) return false;
        return true;
    }
    bool delivered() const { return next_frame > last_frame; }
};

struct Reception {
    NextBlock next_block = NextBlock::new_page;
    u8 page = 0xFF;
    u8 block_number = 0;
    bool long_training = false;
    Block block;
    Fcf response = Fcf::none;
};

constinit Reception ecm;

// ---- Phase C.

void store_frame(std::span<const u8> information) {
    const size_t frame_size = fax2.negotiated.small_frames ? ecm_small_frame_size : ecm_frame_size;
    if (information.size() < 2 || information.size() > 1 + frame_size || !ecm.block.missing.wants(information[0]))
        return;
    EcmFrame& frame = ecm_store.frames[information[0]];
    frame.size = information.size() - 1;
    std::ranges::copy(information.subspan(1), frame.data.begin());
    ecm.block.missing.received(information[0]);
}

// The block ends at its first RCP, or with the carrier.
FaxResult fax2_ECM_rx_pp_bg() {
    bool rcp = false;
    while (!rcp && frame_has_arrived()) {
        take_frame(fax2.received);
        if (t30::fcf_of(fax2.received) == Fcf::fcd) store_frame(t30::information_of(fax2.received));
        rcp = t30::fcf_of(fax2.received) == Fcf::rcp;
    }
    if (!rcp && check_CD()) return waiting;
    fax2_cleanup();
    return await_command();
}

// ---- Phase D.

FaxResult send_response() {
    if (!fax2_transmit_packet(ecm.response, ecm.response == Fcf::ppr ? ecm.block.missing.octets() : std::span<u8>()))
        return waiting;
    switch (ecm.response) {
    case Fcf::rnr: return await_command();
    case Fcf::ppr:
    case Fcf::ctr: ecm.next_block = NextBlock::repair; return await_page();
    case Fcf::pin:
    case Fcf::pip:  // after our own request, the sender's agreement or its DCN is still to come
        return is_interrupt(fax2.post_page) || !fax2.local_interrupt ? go_to_voice(ok) : await_command();
    default:
        ecm.next_block = fax2.post_page == PostPage::none ? NextBlock::same_page : NextBlock::new_page;
        return after_confirmation(fax2.post_page);
    }
}

FaxResult respond(Fcf response) {
    ecm.response = response;
    return t30_go_to(send_response);
}

// A host that asks for an interrupt (+FPS=5) has PIP sent in place of MCF, and the sender agrees by the PRI- form of
// its command.
FaxResult answer_as_the_host_asked() {
    if (ecm.response == Fcf::mcf && fax2.local_interrupt) ecm.response = Fcf::pip;
    return t30_go_to(send_response);
}

// The host has the end of its page a moment before the reports that follow it.
FaxResult report_page() {
    if (fax2.host_timer != 0) return waiting;
    report_received_page();
    report_post_page();
    return ask_host(HostCommand::FDR, answer_as_the_host_asked, false);
}

// The answer to PPS, to EOR, and to the RR that asks again after either.
FaxResult answer_block() {
    constexpr Duration page_end_to_reports = 100_ms;
    const bool abandoned = ecm.block.abandoned;
    if (!abandoned && !ecm.block.complete()) return respond(Fcf::ppr);
    if (!ecm.block.delivered()) return respond(Fcf::rnr);

    if (abandoned) fax2.page_status = PageStatus::rtn;
    respond(is_interrupt(fax2.post_page) ? (abandoned ? Fcf::pin : Fcf::pip) : (abandoned ? Fcf::err : Fcf::mcf));
    if (fax2.post_page == PostPage::none || std::exchange(fax2.post_page_reported, true)) return running;
    close_host_page();
    fax2.host_timer = ticks(page_end_to_reports);
    return t30_go_to(report_page);
}

FaxResult on_end_of_block(Fcf command) {
    const std::span<const u8> information = t30::information_of(fax2.received);
    PartialPageSignal signal{};
    const size_t size = command == Fcf::pps ? sizeof signal : sizeof signal.message;
    if (information.size() < size) return end_call(HangupStatus::invalid_post_page);
    std::ranges::copy(information.first(size), bytes_of(signal).begin());
    const auto message = post_page_in(static_cast<Fcf>(signal.message & ~t30::x_bit));
    if (!message) return end_call(HangupStatus::invalid_post_page);
    if (is_interrupt(*message) && fax2.local_interrupt) return go_to_voice(ok);  // the sender has agreed to ours
    fax2.post_page = fax2_settings.interrupts_enabled ? *message : plain(*message);

    if (command == Fcf::eor) {
        ecm.block.abandoned = true;
    } else if (signal.page != ecm.page || signal.block != ecm.block_number) {
        return disconnect(HangupStatus::wrong_block);
    } else if (!std::exchange(ecm.block.length_known, true)) {
        ecm.block.last_frame = signal.last_frame;
    }
    return t30_go_to(answer_block);  // what is now known to be last goes to the host in between
}

FaxResult fax2_accept_CTC() {
    fax2.negotiated.set_rate(rate_in_dcs(t30::information_of(fax2.received)).value_or(FaxRate::v27_2400));
    ecm.long_training = true;
    return respond(Fcf::ctr);
}

void deliver_block() {
    Block& block = ecm.block;
    while (!block.delivered() && host_has_room()) {
        const bool missing = block.missing.wants(block.next_frame);
        if (missing && !block.abandoned) return;
        const EcmFrame& frame = ecm_store.frames[block.next_frame];
        if (!missing) write_page_byte(frame.data[block.next_byte++]);
        if (missing || block.next_byte == frame.size) {
            ++block.next_frame;
            block.next_byte = 0;
        }
    }
}

}  // namespace

void fax2_ECM_rcv_init() { ecm = {}; }

bool fax2_ECM_rcv_data_longtrain() { return std::exchange(ecm.long_training, false); }

void fax2_ECM_dte_bg() {
    constexpr int frames_per_fill_level = 25;
    int frames_held = 0;
    for (int frame = ecm.block.next_frame; frame <= ecm.block.last_frame; ++frame)
        frames_held += !ecm.block.missing.wants(frame);
    // In class 2.0 DC1 is only XON: the go-ahead for a block is DC2.
    const HostState host = poll_receiving_host(frames_held / frames_per_fill_level, in_class2_0());
    if (host == HostState::cancelled) disconnect(HangupStatus::aborted_by_host);
    if (host == HostState::ready) deliver_block();
}

// Until the block has been answered, a further carrier can only be more of it.
FaxResult fax2_phaseC_receive_ECM() {
    receive_frames_from_now();
    const NextBlock kind = std::exchange(ecm.next_block, NextBlock::repair);
    if (kind != NextBlock::repair) {
        ecm.block = {};
        ecm.block_number = kind == NextBlock::new_page ? 0 : ecm.block_number + 1;
    }
    if (kind == NextBlock::new_page) {
        ++ecm.page;
        open_host_page();
    }
    return t30_go_to(fax2_ECM_rx_pp_bg);
}

FaxResult fax2_phaseD_receive_ECM() {
    const Fcf command = t30::fcf_of(fax2.received);
    if (command == Fcf::pps || command == Fcf::eor) return on_end_of_block(command);
    if (command == Fcf::ctc) return fax2_accept_CTC();
    if (command == Fcf::rr && (ecm.block.length_known || ecm.block.abandoned)) return answer_block();
    return end_call(status_after_DCN(HangupStatus::invalid_post_page));
}

}  // namespace k41::controller
