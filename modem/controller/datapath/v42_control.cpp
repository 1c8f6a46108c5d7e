// The V.42 control. It owns the modem's one data link, and joins it to the two ports and the call's diagnostics.
#include "modem/controller/datapath/v42_control.h"

#include <utility>

#include "modem/controller/at/settings.h"
#include "modem/controller/datapath/lapm/lapm.h"
#include "modem/controller/datapath/link/detection.h"
#include "modem/controller/datapath/link/speed_buffer.h"
#include "modem/controller/datapath/mnp/mnp.h"
#include "modem/controller/datapath/ports/line_service.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/task/rates.h"
#include "modem/controller/transport/replies.h"
#include "modem/services/wrappers.h"

namespace k41::controller {

// The current mode is the one switch that the background step, halt, break and info calls branch
// on. v42_start picks the first mode, the background step moves it on as detection or negotiation
// ends, and v42_reset returns it to none, which callers see as a link that is down.
DataLinkMode v42_current_mode = DataLinkMode::none;
// Set by v42_idle, and cleared by a resume or a reset. While it is set, speed buffering moves no
// data.
bool v42_idle_flag = false;

namespace {

using enum DataLinkMode;

DataLinkParameters parameters;
// Kept because a protocol may start long after v42_start: after detection, or when LAPM gives way
// to MNP. Each then starts in the same role.
LinkStart v42_start_code = LinkStart::originate;
bool v42_lapm_mnp_preferred = false;  // LAPM gives way to an MNP link request while it starts

bool v42_test_in_progress = false;
LapmTestStatus v42_test_state = LapmTestStatus::none;

// The host port as the link sees it. The link reaches the DTE rings through these calls, so the
// protocols need not know about them.
class DtePortTerminal final : public LinkTerminal {
    u16 waiting() override { return dte_from_num(); }
    u16 room() override { return dte_to_free(); }
    bool delivering() override { return dte_to_num() > 0; }

    // On to the host at once: if these are the link's last bytes, the AT command unit has the host by the pass's end.
    void deliver(std::span<const u8> bytes) override {
        dte_to_block(bytes);
        dte_tx_int();
    }

    u16 look(std::span<u8> characters) override { return dte_from_look(characters); }

    void take(u16 count) override {
        // Counted when octets are taken, not when they are looked at, so octets that are looked at
        // twice count once.
        pound_ud.tx_characters += count;
        dte_from_drop(count);
    }

    // A break length of 0 in the settings keeps breaks from the host.
    void deliver_break(BreakType type, u8 length) override {
        // The length that comes with the break wins over the setting. With a setting of 3, a
        // length of 5 gives 5 and a length of 0 gives 3.
        if (parameters.break_length != 0) dte_to_break(type, length != 0 ? length : parameters.break_length);
    }
};

constinit DtePortTerminal terminal;
constinit DataLink link{terminal, locks::line_interrupts};
// LAPM and MNP are built on the same link, so its frames, data and statistics belong to whichever
// of them is the current mode.
constinit Lapm lapm_link{link};
constinit Mnp mnp_link{link};
constinit Detection detector;
constinit LinkTimer buffering_inactivity;
// The counters as they stood at the last v42_info. v42_read_info reports the difference from them.
constinit LinkStatistics at_last_info;

void follow_the_line() {
    link.rates = {tx_bit_rate, rx_bit_rate};
    link.line_usable = modem_status == PumpStatus::connected;
}

void update_diagnostics() {
    const LinkStatistics& statistics = link.statistics;
    pound_ud.frame_size = statistics.block_size;
    // A size of 0 leaves the last known dictionary size in the diagnostics.
    if (statistics.dictionary_size != 0) pound_ud.dictionary_size = statistics.dictionary_size;
    pound_ud.link_timeouts = statistics.timeouts;
    pound_ud.link_naks = pound_ud.tx_frame_errors = statistics.selective_rejects;
    pound_ud.tx_frames = statistics.data_frames_sent;
    pound_ud.rx_frames = statistics.data_frames_received;

    // The first cause stands: the link's own end is often only the consequence of another.
    const auto cause = std::exchange(link.statistics.termination_cause, std::nullopt);
    if (cause) KdPrintf("data link ends, cause %d", raw(*cause));
    // The comparison relies on the order of TerminationCause: a value up to call_in_progress
    // counts as no cause yet, and anything above it is kept. The exchange has emptied the link's
    // cause, so each one is logged once.
    if (cause && pound_ud.termination_cause <= TerminationCause::call_in_progress) pound_ud.termination_cause = *cause;
}

// How long received data may still go to the host after LAPM ends. Discarding gives zero. A timed
// delivery uses the timer, but a timer of 0 means the default of 60 s, as it does for the
// remaining settings.
Duration drain_time() {
    if (etbm_pending_rx_data == PendingData::discard) return {};
    const bool timed = etbm_pending_rx_data == PendingData::deliver_until_timeout && etbm_data_timer != 0;
    return timed ? etbm_data_timer * controller_tick : 60_s;
}

void reset_buffering_inactivity() {
    // Stopped first, so that a new limit of 0 also ends a period that is already running.
    buffering_inactivity.stop();
    if (parameters.inactivity_limit != 0) buffering_inactivity.start(parameters.inactivity_limit * 1_s);
}

// ---- Starting each mode.

void use_line_for_frames(LineIsrMode mode) {
    line_init(mode);
    line_rx_block(link.frames.receive_buffer());
}

void v42_init_lapm() {
    // The line service calls into the protocols and the link's frames, so line I/O is off while
    // they are set up again.
    line_io_enabled = false;
    DataLinkParameters for_lapm = parameters;
    // Changed in a copy, so that the configured preference in the parameters survives for a later
    // decision.
    for_lapm.mnp_preferred = v42_lapm_mnp_preferred;
    lapm_link.lapm_init(for_lapm, v44DefaultParams);
    lapm_link.lapm_start(v42_start_code);
    v42_current_mode = lapm;
    use_line_for_frames(LineIsrMode::lapm);
    line_autoreliable_fallback({.seconds = parameters.autoreliable_time});
}

void v42_init_mnp() {
    line_io_enabled = false;
    mnp_link.mnp_init(parameters);
    mnp_link.mnp_start(v42_start_code);
    v42_current_mode = mnp;
    use_line_for_frames(LineIsrMode::async_mnp);
    line_autoreliable_fallback(
        {parameters.autoreliable_time, parameters.autoreliable_flags, parameters.autoreliable_char});
}

// MNP is made ready too, because its first frame may come instead of a pattern.
void v42_init_detection(AdpCode adp) {
    // This also sets the mode to mnp and the line to MNP framing, so the detection's own mode and
    // line set-up must follow it.
    v42_init_mnp();
    detector.start(v42_start_code == LinkStart::originate, adp, rx_bit_rate);
    v42_current_mode = detection;
    line_detection_init();
}

// Reached by falling back, or when MNP reports that it has buffered up. The fallback timing stops
// first, as this is the mode it would lead to.
void v42_init_speed() {
    stop_autoreliable_fallback();
    line_setup_speed();
    link.reset();
    speed_buffer_reset();
    reset_buffering_inactivity();
    v42_current_mode = speed_buffering;
}

// Leaves the mode at none, which is how v42_start comes to return false and v42_detect_bg to
// return down. The cause is written after the reset.
void fail() {
    v42_reset();
    pound_ud.termination_cause = TerminationCause::no_error_control;
}

// ---- The background step of each mode.

// After an ADP or a frame, what the detection gathered while it watched for MNP is the far end's patterns or frames,
// not its data. After a timeout it may be data, from a far end that has no protocol, and is kept.
void give_up_detection(DetectionResult result) {
    if (result != DetectionResult::timeout) reset_autoreliable_fallback();
    v42_falling_back_to_speed();
}

void v42_detection_results(DetectionResult result) {
    // Indexed by the raw value of the result, so the names must stay in the order of
    // DetectionResult.
    constexpr const char* names[] = {"an ADP for LAPM", "an ADP for MNP", "an ADP for no error control",
                                     "an unknown ADP",  "nothing",        "LAPM's flags",
                                     "an MNP frame"};
    KdPrintf("V.42 detection found %s", names[raw(result)]);
    switch (result) {
    case DetectionResult::adp_mnp:
        // With MNP disabled, an ADP for MNP is treated like one for LAPM: LAPM starts if V.42 is
        // enabled, and otherwise the link fails.
        if (parameters.mnp_enabled) return v42_init_mnp();
        [[fallthrough]];
    case DetectionResult::adp_lapm: return parameters.v42_enabled ? v42_init_lapm() : fail();
    // The far end runs LAPM already, and whether it would have given way to MNP is no longer the question.
    case DetectionResult::lapm_flags:
        v42_lapm_mnp_preferred = parameters.mnp_preferred;
        return parameters.v42_enabled ? v42_init_lapm() : fail();
    case DetectionResult::other_adp: return fail();
    case DetectionResult::adp_no_error_control: return give_up_detection(result);
    case DetectionResult::timeout:
    case DetectionResult::mnp_frame: break;
    }
    if (!parameters.mnp_enabled) return give_up_detection(result);
    // MNP was initialised and started before the detection, so only the mode and the line's
    // framing change here. Calling v42_init_mnp would start it a second time, although its first
    // frame may already have arrived.
    v42_current_mode = mnp;
    line_isr_mode = LineIsrMode::async_mnp;
    line_port_reinit();
}

DataLinkStatus v42_detect_bg() {
    if (const auto result = detector.result()) v42_detection_results(*result);
    // A result may have started LAPM, MNP or speed buffering by now. The new mode takes its first
    // step in the next pass, and only a failure reads as down.
    return v42_current_mode == none ? DataLinkStatus::down : DataLinkStatus::establishing;
}

DataLinkStatus run_lapm() {
    // Polled until the test stops running. The last status then stays for v42_test_status to
    // return.
    if (v42_test_in_progress) {
        v42_test_state = lapm_link.lapm_test_status();
        v42_test_in_progress = v42_test_state == LapmTestStatus::running;
    }
    const DataLinkStatus status = lapm_link.lapm_bg(drain_time());
    // The far end answered as MNP, so LAPM is cleared and MNP starts in the same role. The caller
    // sees only that the link is still being established.
    if (status == DataLinkStatus::mnp_answered) {
        lapm_link.lapm_reset();
        v42_init_mnp();
        return DataLinkStatus::establishing;
    }
    // The fallback covers the set-up only, so the first status other than establishing disarms it,
    // even if that status is down.
    if (status != DataLinkStatus::establishing && autoreliable_fallback_armed()) reset_autoreliable_fallback();
    return status;
}

DataLinkStatus run_mnp() {
    const DataLinkStatus status = mnp_link.mnp_bg();
    // Disarmed at the far end's first answer, before the set-up is complete: from then on it is
    // known to speak MNP.
    if (mnp_link.peer_has_answered() && autoreliable_fallback_armed()) reset_autoreliable_fallback();
    // Class 3 changes to HDLC at the end of its set-up, and goes back if the LAs must be sent again.
    const bool framed = line_isr_mode == LineIsrMode::async_mnp || line_isr_mode == LineIsrMode::mnp_block;
    const LineIsrMode framing = mnp_link.wants_hdlc() ? LineIsrMode::mnp_block : LineIsrMode::async_mnp;
    // Changed only if the line is in one of MNP's two framings and it is the wrong one. The line
    // is then initialised afresh and given a receive buffer again.
    if (framed && line_isr_mode != framing) use_line_for_frames(framing);
    if (status == DataLinkStatus::buffered_up) v42_init_speed();
    return status;
}

DataLinkStatus run_speed_buffering() {
    // While idle, the left side stops the evaluation: no data moves and the inactivity period is
    // not restarted, so time spent idle counts towards the limit.
    if (!v42_idle_flag && speed_buffer_bg(parameters)) reset_buffering_inactivity();
    if (!buffering_inactivity.expired()) return v42_idle_flag ? DataLinkStatus::idle : DataLinkStatus::buffered_up;
    v42_reset();
    pound_ud.termination_cause = TerminationCause::inactivity;
    return DataLinkStatus::down;
}

bool runs_protocol() { return v42_current_mode == lapm || v42_current_mode == mnp; }

}  // namespace

// Stores the settings and clears the state, but starts nothing. The reset comes first, so that the
// old link is gone before its parameters change.
void v42_init(const DataLinkParameters& values) {
    v42_reset();
    parameters = values;
    v42_lapm_mnp_preferred =
        values.v42_enabled && values.mnp_preferred && values.mnp_enabled && values.mnp_class == MnpClass::synchronous;
    v42_test_in_progress = false;
    v42_test_state = LapmTestStatus::none;
    link.reset();
}

// Of the link, only the frames are reset directly here. v42_init and v42_init_speed call
// link.reset themselves.
void v42_reset() {
    v42_current_mode = none;
    v42_idle_flag = false;
    lapm_link.lapm_reset();
    mnp_link.mnp_reset();
    link.frames.reset();
    at_last_info = {};
    stop_autoreliable_fallback();
}

// Applies new values without changing the mode. Whether LAPM gives way to MNP stays as v42_init or
// the detection decided it.
void v42_reconfigure(const DataLinkParameters& values) {
    parameters = values;
    lapm_link.lapm_reconfigure(parameters);
    mnp_link.mnp_reconfigure(parameters);
    reset_buffering_inactivity();
}

bool v42_start(LinkStart how) {
    // A resume needs a mode other than none, and every other start needs none. Originating while
    // LAPM runs is refused, and so is resuming after a reset.
    if ((how == LinkStart::resume) != (v42_current_mode != none)) return false;
    // Back online: only a link that was idled has anything to restart.
    if (how == LinkStart::resume) {
        if (!std::exchange(v42_idle_flag, false)) return true;
        if (v42_current_mode == lapm) lapm_link.lapm_start(how);
        if (v42_current_mode == mnp || v42_current_mode == speed_buffering) mnp_link.mnp_start(how);
        return true;
    }

    // Stored before any mode is started, because each protocol's set-up reads it.
    v42_start_code = how;
    follow_the_line();
    if (parameters.detection_enabled && (parameters.mnp_preferred || parameters.v42_enabled)) {
        v42_init_detection(parameters.mnp_preferred ? AdpCode::mnp : AdpCode::lapm);
    } else if (parameters.detection_enabled && parameters.speed_matching) {
        // Can also be reached with MNP enabled but not preferred. If the detection then times out,
        // v42_detection_results still goes on to MNP.
        v42_init_detection(AdpCode::no_error_control);
    } else if (parameters.v42_enabled) {
        v42_init_lapm();
    } else if (parameters.mnp_enabled) {
        v42_init_mnp();
    } else {
        // Without error control, octets from the line would go to the host as data, so what
        // arrived before the start is dropped.
        line_from_clear();
        v42_falling_back_to_speed();
    }
    return v42_current_mode != none;
}

void v42_falling_back_to_speed() { parameters.speed_matching ? v42_init_speed() : fail(); }

DataLinkStatus v42_bg() {
    if (v42_current_mode == none) return DataLinkStatus::down;
    // Rates and line state are refreshed before any mode runs, so that its step works with this
    // pass's values.
    follow_the_line();
    line_bg();

    if (v42_current_mode == detection) return v42_detect_bg();
    if (v42_current_mode == speed_buffering) return run_speed_buffering();
    if (!runs_protocol()) return DataLinkStatus::down;

    const DataLinkStatus status = v42_current_mode == lapm ? run_lapm() : run_mnp();
    update_diagnostics();
    // Last, so that frames queued during this step can start out without waiting for another
    // event.
    line_KickStartTX();
    return status;
}

void v42_timer() {
    // Both protocols are ticked whatever the mode is. The detector has its own tick in
    // detection_timer.
    lapm_link.lapm_timer();
    mnp_link.mnp_timer();
    buffering_inactivity.tick();
}

void v42_idle() {
    v42_idle_flag = true;
    lapm_link.lapm_idle();
    mnp_link.mnp_idle();
}

void v42_halt(LinkHalt how) {
    // Keeping the line means going on without error control, so a later fallback must find speed
    // matching allowed and not end in fail. The change lasts until the parameters are next
    // replaced.
    if (how == LinkHalt::keep_line) parameters.speed_matching = true;
    if (v42_current_mode == lapm) return lapm_link.lapm_halt(how);
    if (v42_current_mode == mnp) return mnp_link.mnp_halt(how);
    v42_reset();
}

// Without error control a break from the host goes no further: the line port sends none.
bool v42_tbrk(u8 length, u16 characters_before) {
    if (v42_current_mode == lapm) return lapm_link.lapm_tx_break(length, characters_before);
    if (v42_current_mode == mnp) return mnp_link.mnp_tbrk(characters_before);
    // In speed buffering the answer depends on the configured break type alone. In detection, or
    // with no link, it is false.
    return v42_current_mode == speed_buffering && parameters.break_type == BreakType::destructive;
}

DataLinkInfo v42_read_info() {
    const LinkStatistics& now = link.statistics;
    const auto since_last = [&](u32 LinkStatistics::*count) {
        // The inner minimum keeps a counter that restarted below its baseline from wrapping: 3 now
        // against 10 before gives 0. The outer one saturates: 500 against 100 is 400, reported as
        // 255.
        return static_cast<u8>(std::min<u32>(now.*count - std::min(now.*count, at_last_info.*count), UINT8_MAX));
    };
    // Outside MNP this is LAPM's count, which is 0 unless LAPM is connected.
    const unsigned unacknowledged = v42_current_mode == mnp ? mnp_link.unacknowledged() : lapm_get_ack_num();
    return {
        .hdlc_framing = line_isr_mode == LineIsrMode::lapm || line_isr_mode == LineIsrMode::mnp_block,
        .compression = runs_protocol() ? now.compression : LinkCompression::none,
        .block_size = now.block_size,
        .errors = since_last(&LinkStatistics::errors),
        .frames_received = since_last(&LinkStatistics::frames_received),
        .bad_frames_received = since_last(&LinkStatistics::bad_frames_received),
        .mnp_optimization = v42_current_mode == mnp && mnp_link.optimised(),
        .transmit_pending = runs_protocol() && (unacknowledged > 0 || link.data.transmit_pending()),
        .receive_pending = runs_protocol() && link.data.receive_pending(),
        .mode = v42_current_mode,
        .retransmissions = now.retransmissions,
    };
}

DataLinkInfo v42_info() {
    const DataLinkInfo info = v42_read_info();
    // The baseline moves only after the report is made, so v42_read_info can be called freely
    // without losing counts.
    at_last_info = link.statistics;
    return info;
}

LapmTestStatus v42_test(std::span<const u8> data) {
    if (v42_current_mode != lapm) return v42_test_status();
    lapm_link.lapm_test(data);
    // Read back at once, so that a test that did not start is not polled. Otherwise run_lapm
    // follows it from here.
    v42_test_state = lapm_link.lapm_test_status();
    v42_test_in_progress = v42_test_state == LapmTestStatus::running;
    return v42_test_state;
}

LapmTestStatus v42_test_status() {
    // Overwrites an earlier result too: once LAPM is no longer the mode, a finished test reads as
    // unavailable.
    if (v42_current_mode != lapm) v42_test_state = LapmTestStatus::unavailable;
    return v42_test_state;
}

bool IsV42Connected() { return lapm_link.state() == LapmState::connected; }
bool lapm_rx_draining() { return lapm_link.draining(); }

// What the compressor still holds is as good as one more frame.
unsigned lapm_get_ack_num() {
    // The pending flag adds 1: three unacknowledged frames and data still held make 4.
    return IsV42Connected() ? lapm_link.lapm_get_ack_num() + link.data.transmit_pending() : 0;
}

// ---- In the line service.

LinePacket* lapm_tx() { return lapm_link.lapm_tx(); }
LinePacket* lapm_rx() { return lapm_link.lapm_rx(); }
LinePacket* mnp_tx() { return link.frames.next_to_send(); }
LinePacket* mnp_rx() { return link.frames.frame_received(); }
void v42_lbrk() { speed_buffer_line_break(); }

void detection_tx_int(TxChunk& chunk) { chunk.append(detector.transmit(pump_transmitter_is_empty())); }

// The window's status is about the octets before it: an overrun spoils the frame in progress, and a break ends it.
void detection_rx_int(const RxChunk& chunk) {
    if (chunk.status == RxWindowStatus::error) async_deframer_spoil();
    if (chunk.status == RxWindowStatus::break_end) async_deframer_restart();
    for (u8 octet : chunk.octets) {
        // The detector sees each octet first. Once it returns true, the rest of the chunk is
        // dropped; until then the octets also go to the MNP deframer, so that a first MNP frame
        // ends the detection.
        if (detector.receive(octet)) return;
        if (rx_bg_async_char(octet)) detector.got_mnp_during_detc();
    }
}

void detection_timer() {
    bool transmit_due = false;
    {
        // The detector is also driven from the line service, so its tick runs under the line lock.
        // The transmitter is started only after the lock is released.
        const Guard guard(locks::line_interrupts);
        transmit_due = detector.tick();
    }
    if (transmit_due) line_KickStartTX();
}

}  // namespace k41::controller
