// Phases B and D of the station that receives: the called one, or a caller that polls.
#include "modem/controller/fax/receiver.h"

#include "modem/controller/fax/ecm.h"
#include "modem/controller/fax/reports.h"
#include "modem/controller/fax/session.h"
#include "modem/controller/fax/signalling.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/transport/replies.h"

namespace k41::controller {
namespace {

using enum FaxResult;

// ---- Phase B.

FaxResult send_capabilities();

// Each silence sends DIS or DTC again until T1, started once in fax2_phaseB_receive(), has run
// out, so all repeats share its 35 s. A garbled answer is met with DCN through disconnect(); a
// station that has itself disconnected gets none, hence end_call().
FaxResult await_first_command() {
    switch (fax2_response_receive()) {
    case Heard::waiting: return waiting;
    case Heard::nothing:
        if (fax2.T1 != 0) return t30_go_to(send_capabilities);
        return disconnect(fax2.EOM_processing ? HangupStatus::nothing_after_eom : HangupStatus::no_answer);
    case Heard::garbled: return disconnect(HangupStatus::rx_bad_response);
    case Heard::disconnect: return end_call(HangupStatus::rx_bad_response);
    case Heard::frame: break;
    }
    // The DTC has been answered. If phase B starts again after EOM, send_capabilities() must send
    // DIS.
    fax2.polling = false;
    return t30_go_to(on_command_received);
}

FaxResult send_capabilities() {
    // A polling station keeps the flag, because it was set by the DIS that its DTC now answers.
    if (!fax2.polling) fax2.received_valid_DIS = false;
    const CapabilityField offer = fax2_generate_DIS_DTC(fax2_settings.session, fax2_settings.roles);
    return fax2_transmit_packet(fax2.polling ? Fcf::dtc : Fcf::dis, offer.octets()) ? t30_go_to(await_first_command)
                                                                                    : waiting;
}

FaxResult send_training_verdict() {
    if (!fax2_transmit_packet(fax2_TCF_ok() ? Fcf::cfr : Fcf::ftt)) return waiting;
    // A DCS that follows now repeats the negotiation, so its optional frames are not news to the
    // host. after_confirmation() sets the flag again.
    fax2.report_optional_frames = false;
    return fax2_TCF_ok() ? await_page() : await_command();
}

FaxResult judge_training() {
    // The exchange stands last so that the flag is set by a good check in class 2 and by nothing
    // else. If the first check fails and the second passes, the second is reported, and later ones
    // stay silent until after_confirmation() clears the flag.
    if (fax2_TCF_ok() && !in_class2_0() && !std::exchange(fax2.training_reported, true))
        report_event(FaxEvent::training_confirmed);
    fax2.page_expected = fax2_TCF_ok();
    return t30_go_to(send_training_verdict);
}

FaxResult receive_training_check() {
    return fax2_receive_TCF() ? await_host(HostCommand::FDR, judge_training) : waiting;
}

// The first DCS of a call, or the first after a confirmed page, stops for the host's +FDR; unless it begins the next
// document after EOM, or repeats one, for which the host is still in its last +FDR.
FaxResult on_DCS(bool after_EOM) {
    fax2.negotiated = fax2_accept_DCS(CapabilityField(t30::information_of(fax2.received)));
    if (fax2.negotiated.EC) fax2_ECM_rcv_init();
    const bool first = fax2.DCS_count == 0;
    // Stops at 2. 0 is no DCS since the last MCF, 1 the one whose parameters are reported here,
    // and 2 any later one, whose parameters on_page_carrier() reports when the page comes.
    fax2.DCS_count = first ? 1 : 2;
    const bool host_is_receiving = !first || (after_EOM && fax2.page_received);
    if (first) report_negotiated();
    // A host still in its last +FDR will not give another, so the command is filled in for it and
    // await_host() in receive_training_check() passes straight on. Otherwise an old command is
    // wiped, and the OK invites a new one.
    fax2.host_command = host_is_receiving ? HostCommand::FDR : HostCommand::none;
    fax2.step = receive_training_check;
    return host_is_receiving ? running : ok;
}

// T2 has run out. After EOM this is the normal way back to phase B, where DIS is sent again. With
// error correction, two silences in a row lead back to the page and the third ends the call (tries
// 3, 2, 1, 0); without it, the first one does.
FaxResult on_silence() {
    fax2_cleanup();
    if (fax2.EOM_processing) return t30_go_to(fax2_phaseB_receive);
    if (fax2.negotiated.EC && --fax2.tries != 0) return await_page();
    return end_call(fax2.page_expected ? HangupStatus::no_page : HangupStatus::no_command);
}

FaxResult on_command_heard() {
    fax2.tries = t30_tries;
    // A command has come in place of the page, so a later silence is reported as no_command, not
    // as no_page.
    fax2.page_expected = false;
    return t30_go_to(on_command_received);
}

FaxResult listen_for_command() {
    switch (fax2_command_receive()) {
    case Heard::waiting:
    case Heard::nothing: return fax2.T2 == 0 ? on_silence() : waiting;
    case Heard::garbled: return end_call(HangupStatus::rx_bad_response);
    case Heard::disconnect: return end_call(status_after_DCN(HangupStatus::rx_bad_response));
    case Heard::frame: break;
    }
    return on_command_heard();
}

FaxResult on_page_carrier() {
    fax2.tries = t30_tries;
    // Clearing post_page_reported makes fax2_phaseD_receive() treat the next post-page message as
    // new, not as a repeat.
    fax2.page_expected = fax2.post_page_reported = fax2.local_interrupt = false;
    fax2.page_received = true;
    // on_DCS() reported the first DCS alone, and a later one may have changed the rate. While
    // page_open is set the host is reading page data, and a report would fall into it.
    if (fax2.DCS_count > 1 && !fax2.page_open) report_negotiated();
    return t30_go_to(fax2.negotiated.EC ? fax2_phaseC_receive_ECM : fax2_phaseC_receive);
}

// V.21 in place of the page means that our response was lost, or that the sender has changed its mind. On a long
// line it can also be the far echo of our response, after which the page still comes.
FaxResult listen_beside_page() {
    switch (fax2_command_receive_beside_page()) {
    case Heard::waiting: return fax2.T2 == 0 ? on_silence() : waiting;
    case Heard::nothing:
    // An echo or a bad frame does not end the wait: await_page() opens the page receiver again and
    // gives T2 its full 6 s.
    case Heard::garbled: return await_page();
    case Heard::disconnect: return end_call(status_after_DCN(HangupStatus::rx_bad_response));
    case Heard::frame: break;
    }
    return on_command_heard();
}

FaxResult listen_for_page() {
    if (carrier_has_come()) return on_page_carrier();
    if (v21_detected_during_qam_rx) {
        fax2_cleanup();
        return t30_go_to(listen_beside_page);
    }
    return fax2.T2 == 0 ? on_silence() : waiting;
}

// ---- Phase D.

FaxResult send_page_status() {
    // The step stays the same until the packet is out, so what follows runs once for each response
    // sent.
    if (!fax2_transmit_packet(fax2_ppr_table[raw(fax2.page_status)])) return waiting;
    if (fax2.page_status == PageStatus::pin || fax2.page_status == PageStatus::pip)
        return std::exchange(fax2.local_interrupt, false) ? await_page() : go_to_voice(ok);
    // After RTP the page counts as received, but the next one needs a new training check.
    if (fax2.page_status == PageStatus::rtp) fax2.DCN_expected = plain(fax2.post_page) == PostPage::eop;
    // MCF alone resets DCS_count. After RTN or RTP it stays above 0, so the DCS that follows
    // counts as a repeat and does not stop for the host.
    return fax2.page_status == PageStatus::mcf ? after_confirmation(fax2.post_page) : await_command();
}

}  // namespace

FaxResult fax2_phaseB_receive() {
    fax2.T1 = ticks(t30_T1);
    return t30_go_to(send_capabilities);
}

FaxResult await_command() {
    fax2.T2 = ticks(t30_T2);
    return t30_go_to(listen_for_command);
}

FaxResult await_page() {
    const FaxRateInfo& rate = fax_rate(fax2.negotiated.rate);
    // An error-correcting page may need the long training sequence, for which the receiver is
    // opened with another code of the same rate.
    const bool long_training = fax2.negotiated.EC && fax2_ECM_rcv_data_longtrain();
    open_fax_receiver(long_training ? rate.training_code : rate.page_code, FaxFraming::bytes);
    fax2.T2 = ticks(t30_T2);
    return t30_go_to(listen_for_page);
}

FaxResult on_command_received() {
    // Read and cleared at once: the first frame after EOM ends that state.
    // on_capabilities_received() then finds it clear, and reports to the host and returns OK.
    const bool after_EOM = std::exchange(fax2.EOM_processing, false);
    switch (t30::fcf_of(fax2.received)) {
    case Fcf::dtc: fax2_settings.roles.has_document = false; [[fallthrough]];
    case Fcf::dis: return t30_go_to(on_capabilities_received);
    case Fcf::dcs: return on_DCS(after_EOM);
    default: return t30_go_to(fax2.negotiated.EC ? fax2_phaseD_receive_ECM : fax2_phaseD_receive);
    }
}

FaxResult fax2_phaseD_receive() {
    const auto message = post_page_in(t30::fcf_of(fax2.received));
    if (!message || !fax2.page_received) return end_call(HangupStatus::invalid_post_page);
    fax2.post_page = fax2_settings.interrupts_enabled ? *message : plain(*message);
    // The same message again means that our response was lost. It is sent once more, with neither
    // a new report nor a new question to the host.
    if (std::exchange(fax2.post_page_reported, true)) return t30_go_to(send_page_status);

    // Must be read before the next line turns RTN into PIN: in class 2.0 ask_host() still has to
    // answer ERROR for the bad page.
    const bool page_failed = fax2.page_status == PageStatus::rtn;
    if (is_interrupt(fax2.post_page)) fax2.page_status = page_failed ? PageStatus::pin : PageStatus::pip;
    report_post_page();
    return ask_host(HostCommand::FDR, send_page_status, page_failed);
}

// Sets up what follows an MCF. MPS leads to the next page with the training already done, EOM to a
// wait whose silence restarts phase B, and EOP to a wait in which DCN is the normal end.
FaxResult after_confirmation(PostPage message) {
    fax2.DCS_count = 0;
    fax2.training_reported = false;
    fax2.report_optional_frames = true;
    fax2.EOM_processing = plain(message) == PostPage::eom;
    fax2.DCN_expected = plain(message) == PostPage::eop;
    fax2.page_expected = !fax2.EOM_processing && !fax2.DCN_expected;
    return fax2.page_expected ? await_page() : await_command();
}

// The order matters: a DCN that was due after EOP is a normal end even if an interrupt had been
// asked for.
HangupStatus status_after_DCN(HangupStatus otherwise) {
    return fax2.DCN_expected      ? HangupStatus::normal
           : fax2.local_interrupt ? HangupStatus::interrupt_refused
                                  : otherwise;
}

}  // namespace k41::controller
