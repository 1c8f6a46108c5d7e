// The start and the end of a call, and the waits for the host that every phase uses.
#include "modem/controller/fax/session.h"

#include <algorithm>

#include "modem/controller/at/timers.h"
#include "modem/controller/datapath/ports/dte_port.h"
#include "modem/controller/fax/ecm.h"
#include "modem/controller/fax/fax_line.h"
#include "modem/controller/fax/page_to_host.h"
#include "modem/controller/fax/reports.h"
#include "modem/controller/fax/signalling.h"
#include "modem/services/wrappers.h"

namespace k41::controller {
namespace {

FaxResult report_hangup() {
    report_hangup_status();
    // Without a step fax2_bg() does nothing more, and fax2_hangup() leaves the reported status
    // alone.
    fax2.step = nullptr;
    return FaxResult::hang_up;
}

FaxResult send_DCN() { return fax2_transmit_packet(Fcf::dcn) ? t30_go_to(report_hangup) : FaxResult::waiting; }

FaxResult enter_phase_E(HangupStatus status, FaxStep first) {
    KdPrintf("T.30 ends with status %02X", raw(status));
    fax2_cleanup();
    // The host's page has to be closed before report_hangup() writes, or the report would end up
    // among page data.
    close_host_page();
    fax2.hangup_status = status;
    fax2.step = first;
    return acu_enabled ? FaxResult::connect : FaxResult::running;
}

// A command other than the one that the procedure needs is refused, and the wait goes on.
FaxResult wait_for_command() {
    const HostCommand given = std::exchange(fax2.host_command, HostCommand::none);
    if (given == HostCommand::none) return FaxResult::waiting;
    return given == fax2.awaited_command ? t30_go_to(fax2.after_command) : FaxResult::error;
}

void fax2_connect(bool originated) {
    fax2_cleanup();
    // Wipes all state of the last call, including its hang-up status. fax2_settings is kept apart
    // and survives.
    fax2 = {};
    fax2.step = originated ? fax2_phaseB_transmit : fax2_phaseB_receive;
}

FaxResult fax2_bg() {
    // With error correction, data still goes to the host while the step is busy with the line, so
    // this runs on each pass with an open page.
    if (fax2.step && fax2.page_open && fax2.negotiated.EC) fax2_ECM_dte_bg();
    return fax2.step ? fax2.step() : FaxResult::waiting;
}

void fax2_timer() { count_down({&fax2.T1, &fax2.T2, &fax2.T4, &fax2.T5, &fax2.line_timer, &fax2.host_timer}); }

// The status stays, for +FHS?, until the next call.
void fax2_hangup() {
    // A call that has already ended keeps its own status; otherwise a normal end would be
    // overwritten with aborted_by_host.
    if (!fax2.step) return;
    fax2_cleanup();
    close_host_page();
    fax2.hangup_status = HangupStatus::aborted_by_host;
    fax2.step = nullptr;
}

}  // namespace

constinit const FaxEngine class2_engine{fax2_connect, fax2_bg, fax2_timer, fax2_hangup};

void fax2_init() {
    fax2_settings = {};
    fax2_settings.capabilities.EC = fax2_settings.session.EC = fax2_ECM_installed();
    fax2.negotiated = {};
    fax2.page_status = PageStatus::mcf;
}

std::optional<PostPage> post_page_in(Fcf frame) {
    const auto found = std::ranges::find(fax2_ppc_table, frame);
    if (found == fax2_ppc_table.end()) return std::nullopt;
    // The position in the table is the value of the enumerator: PRI-MPS is found at 3, which is
    // pri_mps.
    return static_cast<PostPage>(found - fax2_ppc_table.begin());
}

std::optional<PageStatus> page_status_in(Fcf frame) {
    // MCF stands at 0 and at 1, and the search starts at 1 so that a received MCF gives the status
    // 1. The index is still counted from the beginning of the table.
    const auto found = std::find(fax2_ppr_table.begin() + 1, fax2_ppr_table.end(), frame);
    if (found == fax2_ppr_table.end()) return std::nullopt;
    return static_cast<PageStatus>(found - fax2_ppr_table.begin());
}

FaxResult t30_go_to(FaxStep step) {
    fax2.step = step;
    return FaxResult::running;
}

FaxResult disconnect(HangupStatus status) { return enter_phase_E(status, send_DCN); }

FaxResult end_call(HangupStatus status) { return enter_phase_E(status, report_hangup); }

FaxResult go_to_voice(FaxResult result) {
    report_event(FaxEvent::voice);
    // The fax session is over, with no hang-up report.
    fax2.step = nullptr;
    // Class 2 does not get the ERROR that marks a bad page.
    return result == FaxResult::error && !in_class2_0() ? FaxResult::ok : result;
}

FaxResult await_host(HostCommand command, FaxStep next) {
    // host_command is left as it is, so a command given earlier is accepted at once by
    // wait_for_command().
    fax2.awaited_command = command;
    fax2.after_command = next;
    return t30_go_to(wait_for_command);
}

FaxResult ask_host(HostCommand command, FaxStep next, bool page_failed) {
    // Unlike await_host() alone, this wants an answer to the result returned below, so an older
    // command must not pass for one.
    fax2.host_command = HostCommand::none;
    await_host(command, next);
    return page_failed && in_class2_0() ? FaxResult::error : FaxResult::ok;
}

}  // namespace k41::controller
