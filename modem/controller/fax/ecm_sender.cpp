// Sending in error-correction mode. Frames go out while the host is still filling the block behind them; the block
// stays in the store until the receiver has confirmed it.
#include <algorithm>

#include "modem/common/bytes.h"
#include "modem/common/ring.h"
#include "modem/controller/fax/ecm.h"
#include "modem/controller/fax/page_from_host.h"
#include "modem/controller/fax/reports.h"
#include "modem/controller/fax/sender.h"
#include "modem/controller/fax/signalling.h"

namespace k41::controller {
namespace {

using enum FaxResult;

// Each pass of fax2_ECM_tx_pp_bg moves host bytes into ecm_store through fax2_ECM_tx_pp and queues
// the frames that are already whole, so a block starts out before it is complete. Once it is
// closed and sent, PPS goes out and on_response picks what follows: the next block, a resend of
// the wanted frames, RR, CTC, the next page or the end of the call. All of this shares the one
// Transmission, ecm. Only start_block empties the store, so resends are built from what is already
// there.
constexpr int block_size = ecm_block_frames * ecm_frame_size;
constexpr int RCP_repeats = 3;
constexpr int PPRs_at_one_rate = 4;
constexpr Duration flags_after_training = 450_ms;  // 250 of them, since the echo-protection tone delays training

struct Transmission {
    u8 page = 0xFF;
    u8 block_number = 0;
    Ring<u8, rtc_bytes.size()> held;  // bytes of the page that are not yet in the store
    // Bytes may still wait in held when this is set, so the page is finished only when held is
    // empty as well.
    bool page_ended = false;

    int stored = 0;       // bytes of this block
    bool closed = false;  // no more will go into it
    PostPage message = PostPage::none;
    // Counts down from allowed_PPRs(); each multiple of four that it reaches means four more
    // requests have been spent at this rate.
    int PPRs_left = 0;

    FrameMap wanted;
    int next_frame = 0;  // past the block's end, it counts the RCPs
    bool long_training = false;
    Fcf command = Fcf::none;

    // An open block counts only full frames, since a partial one may still grow; a closed block
    // rounds up. With two full frames and one byte more, the count is 2 while open and 3 once
    // closed.
    int frame_count() const { return (stored + (closed ? ecm_frame_size - 1 : 0)) / ecm_frame_size; }
};

constinit Transmission ecm;

int allowed_PPRs() { return PPRs_at_one_rate * (fax2_settings.ECM_retry_count + 1); }

// ---- Phase C.

// RTC ends a class 2 page, unless it is a file; and no block can be empty.
void fetch_from_host() {
    if (const auto byte = read_host_page(std::min(block_size - ecm.stored, 0xFFFF))) {
        ecm.held.push(*byte);
    } else if (host_page_has_ended()) {
        ecm.page_ended = true;
        if ((!in_class2_0() && !fax2.negotiated.BF) || ecm.stored == 0) ecm.held.write(rtc_bytes);
    }
}

// A full block is closed only when the page is known to go on, so the last block always carries the page's end.
void fax2_ECM_tx_pp() {
    while (!ecm.closed) {
        if (ecm.held.empty() && !ecm.page_ended) fetch_from_host();
        // A byte still held while the block is full proves that the page goes on, and it stays in
        // held for the next block. RTC can be split the same way: if four of its nine bytes fit,
        // the other five open another block.
        ecm.closed = ecm.held.empty() ? ecm.page_ended : ecm.stored == block_size;
        if (ecm.closed || ecm.held.empty()) return;
        EcmFrame& frame = ecm_store.frames[ecm.stored / ecm_frame_size];
        // The first byte of a frame sets size back to 0, which discards the length left there by
        // an earlier block.
        frame.size = ecm.stored++ % ecm_frame_size;
        frame.data[frame.size++] = ecm.held.pop();
    }
}

void queue_page_frame(Fcf fcf, int number) {
    FaxHdlcFrame frame;
    frame.assign({t30::address, t30::control, raw(fcf)});
    if (fcf == Fcf::fcd) {
        frame.append(number);
        frame.append({ecm_store.frames[number].data.data(), ecm_store.frames[number].size});
    }
    queue_frame(frame);
}

// True when the last RCP has been queued.
bool queue_frames() {
    // With five frames in a closed block the end is 8, and positions 5, 6 and 7 are the RCPs.
    // While the block is open the end is the number of full frames, so the loop catches up with
    // the host and goes on from next_frame in a later pass.
    const int end = ecm.frame_count() + (ecm.closed ? RCP_repeats : 0);
    for (; ecm.next_frame < end && can_queue_frame(); ++ecm.next_frame) {
        const bool data = ecm.next_frame < ecm.frame_count();
        if (!data || ecm.wanted.wants(ecm.next_frame)) queue_page_frame(data ? Fcf::fcd : Fcf::rcp, ecm.next_frame);
    }
    return ecm.closed && ecm.next_frame == end;
}

FaxResult fax2_phaseD_transmit_ECM();

FaxResult command(Fcf frame) {
    ecm.command = frame;
    return t30_go_to(fax2_phaseD_transmit_ECM);
}

FaxResult end_page() {
    ecm.message = fax2.post_page;
    return command(Fcf::pps);
}

FaxResult fax2_ECM_tx_pp_bg() {
    const FaxRateInfo& rate = fax_rate(fax2.negotiated.rate);
    // Called before the transmitter is looked at, so the store goes on filling during training and
    // during the flags that follow it.
    fax2_ECM_tx_pp();
    if (!transmitter_is_ready(ecm.long_training ? rate.training_code : rate.page_code, FaxFraming::hdlc))
        return waiting;
    if (fax2.line_step == LineStep::training) {
        fax2.line_step = LineStep::sending;
        fax2.line_timer = ticks(flags_after_training);
    }
    if (fax2.line_step == LineStep::sending && (fax2.line_timer != 0 || !queue_frames())) return waiting;
    if (!transmission_is_over()) return waiting;

    ecm.long_training = false;
    // After a resend of the last block the message is already set, so PPS is repeated without
    // learning it again. A block closed because it was full leaves a byte in held and goes out
    // with no message.
    const bool page_has_just_ended = ecm.page_ended && ecm.held.empty() && ecm.message == PostPage::none;
    return page_has_just_ended ? learn_post_page(end_page) : command(Fcf::pps);
}

FaxResult send_wanted_frames() {
    ecm.next_frame = 0;
    return t30_go_to(fax2_ECM_tx_pp_bg);
}

// Leaves held and page_ended alone: the byte that closed the previous block belongs at the start
// of this one.
FaxResult start_block(u8 number) {
    ecm.block_number = number;
    ecm.stored = 0;
    ecm.closed = false;
    ecm.message = PostPage::none;
    ecm.wanted = {};
    ecm.PPRs_left = allowed_PPRs();
    return send_wanted_frames();
}

FaxResult start_page() {
    // The count starts at 0xFF, so the first page wraps to 0.
    ++ecm.page;
    ecm.page_ended = false;
    invite_host_page();
    return start_block(0);
}

// ---- Phase D.

bool transmit_PPS(PostPage message) {
    // The X bit applies only to a real message; a block inside the page sends plain 0.
    const u8 fcf = message == PostPage::none ? 0 : raw(fax2_ppc_table[raw(message)]) | t30::x_bit;
    // The frame count is sent less one, which needs at least one frame in the block: a count of 0
    // would go out as 255.
    const PartialPageSignal signal{fcf, ecm.page, ecm.block_number, static_cast<u8>(ecm.frame_count() - 1)};
    return fax2_transmit_packet(Fcf::pps, bytes_of(signal));
}

// Every fourth request lowers the rate, or else uses up one of the host's retries.
FaxResult fax2_ECM_accept_PPR() {
    const std::span<const u8> map = t30::information_of(fax2.received);
    ecm.wanted = {};
    std::ranges::copy(map.first(std::min(map.size(), ecm.wanted.octets().size())), ecm.wanted.octets().begin());
    // With one retry the allowance is 8. Three requests leave 7, 6 and 5 and only cause a resend;
    // the fourth leaves 4. If the rate can be lowered, the allowance returns to 8 and CTC
    // announces the new rate. If not, CTC is sent at the same rate, and four more requests reach 0
    // and end the call.
    if (--ecm.PPRs_left % PPRs_at_one_rate != 0) return send_wanted_frames();
    if (fax2.negotiated.step_down(fax2_settings.minimum_speed)) ecm.PPRs_left = allowed_PPRs();
    return ecm.PPRs_left != 0 ? command(Fcf::ctc) : disconnect(HangupStatus::corrections_exhausted);
}

FaxResult on_RNR() {
    // Only the first RNR starts T5. Later ones answer our RR and must not restart it, or a
    // receiver that stays busy would hold the call for ever.
    if (ecm.command != Fcf::rr) fax2.T5 = ticks(t30_T5);
    return fax2.T5 != 0 ? command(Fcf::rr) : disconnect(HangupStatus::block_unconfirmed);
}

FaxResult interrupted() { return go_to_voice(fax2.page_status == PageStatus::pin ? error : ok); }

FaxResult on_page_status(PageStatus status) {
    fax2.page_status = status;
    report_sent_page();
    if (status == PageStatus::mcf) return after_page_accepted(start_page);
    // The message already carried the interrupt, so no second PPS is needed to announce it.
    if (is_interrupt(ecm.message)) return interrupted();
    if (!fax2_settings.interrupts_enabled) return disconnect(HangupStatus::cannot_continue);
    return t30_go_to([] { return transmit_PPS(interrupting(ecm.message)) ? interrupted() : waiting; });
}

FaxResult on_response(Fcf response) {
    if (ecm.command == Fcf::ctc) {
        // The resend after CTR begins with long training; fax2_ECM_tx_pp_bg clears the flag once
        // that transmission is over.
        ecm.long_training = true;
        return response == Fcf::ctr ? send_wanted_frames() : disconnect(HangupStatus::tx_invalid_response);
    }
    if (response == Fcf::ppr) return fax2_ECM_accept_PPR();
    if (response == Fcf::rnr) return on_RNR();
    // An answer to RR is handled as the answer to the PPS before it, because ecm.message still
    // describes that block.
    if (ecm.message == PostPage::none && response == Fcf::mcf) return start_block(ecm.block_number + 1);
    if (ecm.message != PostPage::none && (response == Fcf::mcf || response == Fcf::pin || response == Fcf::pip))
        return on_page_status(*page_status_in(response));
    return disconnect(invalid_response_to(ecm.command == Fcf::rr ? PostPage::none : ecm.message));
}

HangupStatus status_when_unanswered() {
    if (ecm.command == Fcf::ctc) return HangupStatus::ctc_unanswered;
    return unanswered(ecm.command == Fcf::rr ? PostPage::none : ecm.message);
}

FaxResult fax2_ECM_rx_pmr() {
    switch (fax2_response_receive()) {
    case Heard::waiting: return waiting;
    case Heard::nothing:
        // Silence repeats the same command, since ecm.command is unchanged, until the tries run
        // out. A frame that arrives restores them.
        return --fax2.tries == 0 ? disconnect(status_when_unanswered()) : t30_go_to(fax2_phaseD_transmit_ECM);
    case Heard::garbled: return disconnect(HangupStatus::bad_page_response);
    case Heard::disconnect: return end_call(HangupStatus::bad_page_response);
    case Heard::frame: break;
    }
    fax2.tries = t30_tries;
    return on_response(t30::fcf_of(fax2.received));
}

// CTC carries the first two octets of a DCS.
bool transmit_command() {
    // PPS is rebuilt from ecm at each attempt, so a repeat names the same page, block and frame
    // count. RR takes no octets of the DCS.
    if (ecm.command == Fcf::pps) return transmit_PPS(ecm.message);
    const CapabilityField dcs = fax2_generate_DCS(fax2.negotiated);
    return fax2_transmit_packet(ecm.command, dcs.octets().first(ecm.command == Fcf::ctc ? 2 : 0));
}

FaxResult fax2_phaseD_transmit_ECM() { return transmit_command() ? t30_go_to(fax2_ECM_rx_pmr) : waiting; }

}  // namespace

FaxResult fax2_phaseC_transmit_ECM() {
    // Restarts the page numbers, so later pages must come through start_page instead.
    ecm = {};
    return start_page();
}

}  // namespace k41::controller
