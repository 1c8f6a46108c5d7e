// The T.30 session of classes 2 and 2.0: its state, and the steps at which its phases hand over to one another.
#pragma once

#include <utility>

#include "modem/common/duration.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/fax/class2_settings.h"
#include "modem/controller/fax/engine.h"
#include "modem/controller/fax/t30_frames.h"

namespace k41::controller {

// As +FET numbers them. `none` is also PPS-NULL: the page goes on.
enum class PostPage : u8 { mps, eom, eop, pri_mps, pri_eom, pri_eop, none };

constexpr bool is_interrupt(PostPage message) { return message >= PostPage::pri_mps && message != PostPage::none; }
constexpr PostPage plain(PostPage message) { return is_interrupt(message) ? PostPage(raw(message) - 3) : message; }
constexpr PostPage interrupting(PostPage message) {
    return message < PostPage::pri_mps ? PostPage(raw(message) + 3) : message;
}

inline constexpr std::array fax2_ppc_table = {Fcf::mps,     Fcf::eom,     Fcf::eop, Fcf::pri_mps,
                                              Fcf::pri_eom, Fcf::pri_eop, Fcf::none};
inline constexpr std::array fax2_ppr_table = {Fcf::mcf, Fcf::mcf, Fcf::rtn, Fcf::rtp, Fcf::pin, Fcf::pip};

std::optional<PostPage> post_page_in(Fcf frame);
std::optional<PageStatus> page_status_in(Fcf frame);

// T.32 table 20.
enum class HangupStatus : u8 {
    normal = 0x00,
    aborted_by_host = 0x02,
    no_answer = 0x11,
    ctc_unanswered = 0x20,
    tx_disconnected = 0x22,
    tx_invalid_command = 0x23,  // or too slow a receiver
    tx_bad_response = 0x24,
    dcs_unanswered = 0x25,
    dis_repeated = 0x26,
    cannot_train = 0x27,
    tx_invalid_response = 0x28,
    corrections_exhausted = 0x40,
    block_unconfirmed = 0x50,
    bad_page_response = 0x51,
    mps_unanswered = 0x52,
    mps_invalid_response = 0x53,
    eop_unanswered = 0x54,
    eop_invalid_response = 0x55,
    eom_unanswered = 0x56,
    eom_invalid_response = 0x57,
    cannot_continue = 0x58,
    rx_bad_response = 0x71,
    no_command = 0x72,
    no_page = 0x73,
    nothing_after_eom = 0x74,
    wrong_block = 0x90,
    endless_line = 0x91,
    invalid_post_page = 0xA1,
    interrupt_refused = 0xA3,  // the highest, as far as class 2's codes are tabled
};

enum class HostCommand : u8 { none, FDR, FDT, FET };

// Where the line operation of the current step stands.
// `garbled` and `echo`: a bad frame, or the far echo of our own, was heard, and the rest of that carrier is ignored.
enum class LineStep : u8 { idle, gap, training, sending, ending, listening, receiving, counting, garbled, echo };

inline constexpr u8 t30_tries = 3;
inline constexpr Duration t30_T1 = 35_s;  // to find the other station
inline constexpr Duration t30_T2 = 6_s;   // for a command
inline constexpr Duration t30_T4 = 3_s;   // for a response
inline constexpr Duration t30_T5 = 60_s;  // for a receiver to get ready

struct T30Session {
    FaxStep step = nullptr;  // none: no call, or one that has gone over to voice
    LineStep line_step = LineStep::idle;
    HangupStatus hangup_status = HangupStatus::normal;

    HostCommand host_command = HostCommand::none;
    HostCommand awaited_command = HostCommand::none;
    FaxStep after_command = nullptr;

    FaxHdlcFrame received;  // the last final frame
    CapabilityField remote;
    T30Agreement negotiated;
    PageStatus page_status = PageStatus::mcf;
    PostPage post_page = PostPage::mps;
    PageStatistics statistics;

    u8 tries = t30_tries;
    u8 tries_DIS = t30_tries;
    u8 DCS_count = 0;  // since the last MCF, counted as far as 2

    bool received_valid_DIS = false;
    bool polling = false;  // DTC is to be sent in place of DIS
    bool EOM_processing = false;
    bool page_expected = false;
    bool DCN_expected = false;
    bool page_received = false;
    bool page_open = false;  // the host has had CONNECT, and not yet DLE ETX
    bool local_interrupt = false;

    // What the host has been told, so that repeated frames do not tell it again.
    bool connection_reported = false;
    bool training_reported = false;
    bool post_page_reported = true;
    bool report_optional_frames = true;

    // In 10 ms ticks.
    u16 T1 = 0, T2 = 0, T4 = 0, T5 = 0;
    u16 line_timer = 0;
    u16 host_timer = 0;
};

inline constinit T30Session fax2;
extern const FaxEngine class2_engine;

inline bool in_class2_0() { return fax_class == FaxClass::class2_0; }

// Each of these moves the session on, and gives what its step should return.
FaxResult t30_go_to(FaxStep step);
FaxResult disconnect(HangupStatus status);  // phase E, with DCN
FaxResult end_call(HangupStatus status);    // phase E when the other station has gone
FaxResult go_to_voice(FaxResult result);
FaxResult await_host(HostCommand command, FaxStep next);                  // it may have been given already
FaxResult ask_host(HostCommand command, FaxStep next, bool page_failed);  // OK, or in class 2.0 ERROR, comes first

// ---- The phases.

FaxResult fax2_phaseB_receive();
FaxResult await_page();
FaxResult await_command();
FaxResult on_command_received();

FaxResult fax2_phaseB_transmit();
FaxResult on_capabilities_received();
FaxResult await_direction();
FaxResult send_DCS();

FaxResult fax2_phaseC_receive();
FaxResult fax2_phaseD_receive();
FaxResult fax2_phaseC_transmit();
FaxResult fax2_phaseD_transmit();

FaxResult fax2_phaseC_receive_ECM();
FaxResult fax2_phaseD_receive_ECM();
FaxResult fax2_phaseC_transmit_ECM();

}  // namespace k41::controller
