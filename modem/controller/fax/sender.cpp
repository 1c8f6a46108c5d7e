// Phases B and D of the station that sends: the caller, or a called one that is polled.
#include "modem/controller/fax/sender.h"

#include "modem/controller/datapath/ports/dte_port.h"
#include "modem/controller/fax/reports.h"
#include "modem/controller/fax/signalling.h"

namespace k41::controller {
namespace {

using enum FaxResult;

bool is_capabilities(Fcf frame) { return frame == Fcf::dis || frame == Fcf::dtc; }

void keep_capabilities() {
    fax2.remote = CapabilityField(t30::information_of(fax2.received));
    // A DTC is kept as the remote capabilities too, but does not count as a DIS.
    fax2.received_valid_DIS = t30::fcf_of(fax2.received) == Fcf::dis;
}

// ---- Phase B.

FaxResult await_capabilities() {
    switch (fax2_command_receive()) {
    case Heard::frame: return t30_go_to(on_capabilities_received);
    case Heard::garbled:
    case Heard::disconnect: return end_call(HangupStatus::tx_disconnected);
    // Silence is no failure here until T1 runs out, since the other station may not have started
    // to send yet.
    default: return fax2.T1 == 0 ? end_call(HangupStatus::no_answer) : waiting;
    }
}

// Works the agreement out anew from both sides' capabilities. After a repeated DIS, this also
// undoes any lowering of the rate by on_training_failed().
FaxResult negotiate() {
    fax2.negotiated = fax2_accept_DIS_DTC(fax2.remote, fax2_settings.session);
    return fax2.negotiated.BR < fax2_settings.minimum_speed ? disconnect(HangupStatus::tx_invalid_command)
                                                            : t30_go_to(send_DCS);
}

FaxResult on_training_failed() {
    // While a lower speed is left, each failure moves to it with fresh tries. At the lowest
    // allowed speed the same rate is tried again, and the third FTT there brings tries from 3 to 0
    // and ends the call.
    if (fax2.negotiated.step_down(fax2_settings.minimum_speed)) {
        fax2.tries = fax2.tries_DIS = t30_tries;
    } else if (--fax2.tries == 0) {
        return disconnect(HangupStatus::cannot_train);
    }
    return t30_go_to(send_DCS);
}

FaxResult on_capabilities_repeated() {
    keep_capabilities();
    fax2.tries = t30_tries;
    // tries_DIS has to be a count of its own, because tries is refilled here: without it, a
    // receiver that repeats its DIS for ever would never be given up. The third repeat ends the
    // call.
    return --fax2.tries_DIS == 0 ? disconnect(HangupStatus::dis_repeated) : t30_go_to(negotiate);
}

FaxResult on_training_confirmed() {
    fax2.tries = fax2.tries_DIS = t30_tries;
    report_negotiated();
    return t30_go_to(fax2.negotiated.EC ? fax2_phaseC_transmit_ECM : fax2_phaseC_transmit);
}

FaxResult await_training_verdict() {
    switch (fax2_response_receive()) {
    case Heard::waiting: return waiting;
    // Going back to send_DCS repeats the training check as well, since the receiver may have
    // missed either.
    case Heard::nothing: return --fax2.tries == 0 ? disconnect(HangupStatus::dcs_unanswered) : t30_go_to(send_DCS);
    case Heard::garbled: return disconnect(HangupStatus::tx_bad_response);
    case Heard::disconnect: return end_call(HangupStatus::tx_bad_response);
    case Heard::frame: break;
    }
    const Fcf response = t30::fcf_of(fax2.received);
    if (response == Fcf::cfr) return on_training_confirmed();
    if (response == Fcf::ftt) return on_training_failed();
    return is_capabilities(response) ? on_capabilities_repeated() : disconnect(HangupStatus::tx_invalid_response);
}

FaxResult send_training_check() { return fax2_transmit_TCF() ? t30_go_to(await_training_verdict) : waiting; }

// ---- Phase D.

FaxResult wait_for_FET() {
    // The message to send was chosen by the host's +FET, and the step kept by learn_post_page()
    // sends it.
    if (fax2.host_command == HostCommand::FET) return t30_go_to(fax2.after_command);
    // Another command is taken out and refused with ERROR; the step stays, so the host may still
    // give +FET.
    if (std::exchange(fax2.host_command, HostCommand::none) != HostCommand::none) return error;
    if (fax2.host_timer != 0) return waiting;
    // The host has let its time run out, so the page is treated as the last one and the call can
    // come to its end.
    fax2.post_page = PostPage::eop;
    fax2.step = fax2.after_command;
    return connect;
}

FaxResult confirm_interrupt() {
    // Answers PIN or PIP with the interrupting form of the message sent before: MPS, index 0,
    // becomes PRI-MPS, index 3.
    if (!fax2_transmit_packet(fax2_ppc_table[raw(interrupting(fax2.post_page))])) return waiting;
    return go_to_voice(fax2.page_status == PageStatus::pin ? error : ok);
}

// The host has had its OK for the document, and may give its next command at any time.
FaxResult start_next_document(FaxStep first) {
    // Tells on_capabilities_received() to go on without a second report and OK.
    fax2.EOM_processing = true;
    // Must be cleared before the OK goes out. A command that comes after it is then kept until
    // await_direction() looks for one.
    fax2.host_command = HostCommand::none;
    fax2.step = first;
    return ok;
}

FaxResult on_page_status() {
    using enum PageStatus;
    const PageStatus status = fax2.page_status;
    if (status == pin || status == pip) {
        // If interrupts are off and we asked for none, PIN and PIP fall through and are handled
        // for what they say about the page.
        if (fax2_settings.interrupts_enabled || is_interrupt(fax2.post_page)) return t30_go_to(confirm_interrupt);
    }
    // The page was bad. The next attempt starts at a lower speed if there is one, and with new
    // training; in class 2.0 the host gets ERROR.
    if (status == rtn || status == pin) {
        fax2.negotiated.step_down(fax2_settings.minimum_speed);
        return ask_host(HostCommand::FDT, send_DCS, true);
    }
    // A receiver that answers EOM with PIP sends no new capabilities: the next document goes on from the ones it sent.
    if (status == pip && plain(fax2.post_page) == PostPage::eom) return start_next_document(await_direction);
    // What is left is MCF, RTP or PIP. After MCF the next page can follow at once; the other two
    // need a new DCS and training check first.
    return after_page_accepted(status == mcf ? fax2_phaseC_transmit : send_DCS);
}

FaxResult await_page_status() {
    switch (fax2_response_receive()) {
    case Heard::waiting: return waiting;
    case Heard::nothing:
        // The message is repeated until the third silence in a row, and the hang-up status then
        // names the message that stayed unanswered.
        return --fax2.tries == 0 ? disconnect(unanswered(fax2.post_page)) : t30_go_to(fax2_phaseD_transmit);
    case Heard::garbled: return disconnect(HangupStatus::bad_page_response);
    case Heard::disconnect: return end_call(HangupStatus::bad_page_response);
    case Heard::frame: break;
    }
    const auto status = page_status_in(t30::fcf_of(fax2.received));
    if (!status) return disconnect(invalid_response_to(fax2.post_page));
    fax2.tries = t30_tries;
    fax2.page_status = *status;
    report_sent_page();
    return on_page_status();
}

}  // namespace

FaxResult fax2_phaseB_transmit() {
    fax2.T1 = ticks(t30_T1);
    return t30_go_to(await_capabilities);
}

// After EOM the host has had its OK already, and may have given its next command.
FaxResult on_capabilities_received() {
    const Fcf frame = t30::fcf_of(fax2.received);
    if (!is_capabilities(frame)) return end_call(HangupStatus::tx_invalid_command);
    keep_capabilities();
    // Set before the branch, because both ways out continue there: at once after EOM, otherwise
    // when the host has answered the OK.
    fax2.step = await_direction;
    if (fax2.EOM_processing) return running;

    report_remote_capabilities(frame);
    if (fax2_settings.wants_to_poll && fax2_settings.roles.can_receive && offers_document(fax2.remote))
        report_event(FaxEvent::document_to_poll);
    // Drops any earlier command, so that one given after this OK decides the direction.
    fax2.host_command = HostCommand::none;
    return ok;
}

FaxResult await_direction() {
    const HostCommand command = std::exchange(fax2.host_command, HostCommand::none);
    if (command == HostCommand::none) return waiting;
    fax2.EOM_processing = false;
    // +FDR from the station that would send means polling: phase B of the receiver then opens with
    // DTC in place of DIS. Any other command leads to negotiation for sending.
    fax2.polling = command == HostCommand::FDR;
    return t30_go_to(fax2.polling ? fax2_phaseB_receive : negotiate);
}

FaxResult send_DCS() {
    return fax2_transmit_packet(Fcf::dcs, fax2_generate_DCS(fax2.negotiated).octets()) ? t30_go_to(send_training_check)
                                                                                       : waiting;
}

FaxResult learn_post_page(FaxStep send_message) {
    if (in_class2_0()) {
        // The message came with the data, so a local request for an interrupt can be added only
        // now.
        if (fax2.local_interrupt) fax2.post_page = interrupting(fax2.post_page);
        return t30_go_to(send_message);
    }
    // The setting counts in units of 100 ms. The time starts before the OK that asks the host for
    // its +FET.
    fax2.host_timer = ticks(fax2_settings.host_timeout * 100_ms);
    fax2.host_command = HostCommand::none;
    fax2.after_command = send_message;
    fax2.step = wait_for_FET;
    return ok;
}

bool awaiting_FET() { return fax2.step == wait_for_FET; }

FaxResult fax2_phaseD_transmit() {
    // The table is indexed by PostPage, so its order must follow that enumeration.
    return fax2_transmit_packet(fax2_ppc_table[raw(fax2.post_page)]) ? t30_go_to(await_page_status) : waiting;
}

FaxResult after_page_accepted(FaxStep next_page) {
    // EOP ends the call with DCN. MPS waits for the host's +FDT, and EOM goes back to phase B for
    // the receiver's new capabilities.
    if (plain(fax2.post_page) == PostPage::eop) return disconnect(HangupStatus::normal);
    if (plain(fax2.post_page) == PostPage::mps) return ask_host(HostCommand::FDT, next_page, false);
    return start_next_document(fax2_phaseB_transmit);
}

HangupStatus unanswered(PostPage message) {
    using enum HangupStatus;
    constexpr HangupStatus statuses[] = {mps_unanswered, eom_unanswered, eop_unanswered};
    // `none` has to be caught first: its value, 6, lies beyond the three entries. The interrupting
    // forms share the status of their plain message, so PRI-EOM, 4, reads entry 1.
    return message == PostPage::none ? block_unconfirmed : statuses[raw(plain(message))];
}

HangupStatus invalid_response_to(PostPage message) {
    using enum HangupStatus;
    constexpr HangupStatus statuses[] = {mps_invalid_response, eom_invalid_response, eop_invalid_response};
    // Guarded like unanswered(): `none` would index past the end, and an interrupting form is
    // reduced to its plain one.
    return message == PostPage::none ? block_unconfirmed : statuses[raw(plain(message))];
}

}  // namespace k41::controller
