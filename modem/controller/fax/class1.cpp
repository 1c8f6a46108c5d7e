// Each command is a short chain of steps that ends with a result code.
#include "modem/controller/fax/class1.h"

#include <utility>

#include "modem/common/dle.h"
#include "modem/common/duration.h"
#include "modem/controller/at/timers.h"
#include "modem/controller/commands/handlers.h"
#include "modem/controller/datapath/ports/dte_port.h"
#include "modem/controller/datapath/ports/line_port.h"
#include "modem/controller/fax/capabilities.h"
#include "modem/controller/fax/fax.h"
#include "modem/controller/fax/fax_line.h"
#include "modem/controller/fax/host.h"
#include "modem/controller/fax/t30_frames.h"
#include "modem/controller/fax/t4_codes.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/transport/pump_commands.h"
#include "modem/controller/transport/replies.h"
#include "modem/services/runtime.h"

namespace k41::controller {
namespace {

using enum FaxResult;
using enum Class1State;
using Decoded = dle::Decoder::Kind;

constexpr Duration host_timeout = 5_s;
constexpr Duration end_of_data_pause = 30_ms;  // the host may end its data by merely stopping
constexpr Duration preamble_time = 1_s;
constexpr Duration last_flag_time = 30_ms;
// A serial modem's data follows its CONNECT at the line's pace, and a host may discard what it has not read as soon as
// it sees CONNECT; so the page's first data waits this long behind it, in a ring that holds half a second of 14400.
constexpr Duration connect_to_data = 100_ms;

// Counts the EOL codes in a row at the end of what has been received; six of them are RTC (T.4 4.1.4).
class PageEndDetector {
public:
    void feed(u8 byte) {
        for (int bit = 0; bit < 8 && missing_eols() != 0; ++bit) feed_bit(byte >> bit & 1);
    }
    int missing_eols() const { return 6 - eols_; }

private:
    void feed_bit(bool one) {
        const bool is_tag = std::exchange(after_eol_, false);
        if (!one) {
            zeros_ = std::min(zeros_ + 1, t4::eol_zeros);
        } else if (!is_tag) {
            after_eol_ = std::exchange(zeros_, 0) == t4::eol_zeros;
            eols_ = after_eol_ ? eols_ + 1 : 0;
        }
    }

    int zeros_ = 0;
    int eols_ = 0;
    bool after_eol_ = false;
};

// The command being carried out.
struct Transfer {
    FaxStep step = nullptr;
    Class1State state = Class1State::configuring;
    u8 modulation = 0;
    u8 silence_time = 0;
    dle::Decoder decoder;
    bool has_data = false;
    bool last_byte_was_zero = false;
    bool carrier_was_missing = false;
    PageEndDetector page_end;
    FaxHdlcFrame frame;
    u16 delivered = 0;  // octets of that frame
};

constinit Transfer fax1;
u8 announced_modulation = 0;  // by a DCS among the frames being received

// In 10 ms ticks.
u16 pause_timer = 0;
u16 host_timer = 0;
u16 preamble_timer = 0;

FaxResult go_to(FaxStep step) {
    fax1.step = step;
    return running;
}

FaxResult go_to(Class1State state, FaxStep step) {
    fax1.state = state;
    return go_to(step);
}

FaxResult finish(FaxResult result) {
    close_fax_line();
    fax1.step = nullptr;
    return result;
}

// Any character but XON and XOFF ends a reception.
bool check_for_char_abort() {
    while (dte_from_num() != 0) {
        const u8 c = dte_from_char();
        if (c != host_char::xon && c != host_char::xoff) return true;
    }
    return false;
}

FaxResult wait_unless_aborted() { return check_for_char_abort() ? finish(ok) : waiting; }

// Hands `put` the host's data while `has_room`. True at DLE ETX.
bool read_host_data(auto has_room, auto put) {
    while (dte_from_num() != 0 && has_room()) {
        pause_timer = ticks(end_of_data_pause);
        const u8 byte = dte_from_char();
        const Decoded kind = fax1.decoder.feed(byte);
        if (kind == Decoded::command && byte == dle::etx) return true;
        if (kind != Decoded::data) {
            fax1.last_byte_was_zero = false;  // a DLE, or what it shields, is not fill
            continue;
        }
        fax1.has_data = true;
        put(byte);
    }
    return false;
}

// ---- +FTM.

FaxResult complete_FTM() { return transmitter_is_empty() ? finish(ok) : waiting; }

// A last byte of zero may be fill, which the pump continues by itself (T.31 8.3.3).
FaxResult execute_FTM() {
    const bool ended = read_host_data([] { return fax_line_to_free() != 0; },
                                      [](u8 byte) {
                                          fax_line_to_char(byte);
                                          fax1.last_byte_was_zero = byte == 0;
                                          host_timer = ticks(host_timeout);
                                      });
    if (ended) return go_to(complete_FTM);
    if (fax1.last_byte_was_zero) return host_timer == 0 ? finish(error) : waiting;
    return fax1.has_data && pause_timer == 0 && transmitter_is_empty() ? finish(ok) : waiting;
}

FaxResult configure_FTM() {
    if (fax1_delay_to_tx_timer != 0) return waiting;
    write_connect();
    open_fax_transmitter(fax1.modulation, FaxFraming::bytes);
    return go_to([] { return get_cts() ? go_to(transferring, execute_FTM) : waiting; });
}

// ---- +FRM.

void pass_page_data() {
    while (fax_line_from_num() != 0 && host_has_room()) {
        const u8 byte = fax_line_from_char();
        fax1.page_end.feed(byte);
        write_data_to_host(byte);
    }
}

// Data that lacks RTC is given the rest of one, so that the host's decoder comes to an end.
FaxResult complete_FRM() {
    constexpr std::string_view eol_and_tag("\x00\x18", 2);
    pass_page_data();
    if (fax_line_from_num() != 0) return wait_unless_aborted();
    for (int eol = 0; eol < fax1.page_end.missing_eols(); ++eol) write_to_host(eol_and_tag);
    write_dle_command(dle::etx);
    return finish(no_carrier);
}

FaxResult execute_FRM() {
    pass_page_data();
    if (check_CD()) return wait_unless_aborted();
    mt_fax_set_data_timeout(0);
    close_fax_line();
    return go_to(complete_FRM);
}

FaxResult await_page_carrier() {
    if (carrier_has_come()) {
        write_connect();
        pause_timer = ticks(connect_to_data);
        return go_to(transferring, [] { return pause_timer == 0 ? go_to(execute_FRM) : wait_unless_aborted(); });
    }
    if (v21_detected_during_qam_rx) return finish(wrong_carrier);
    return wait_unless_aborted();
}

FaxResult configure_FRM() {
    if (!fax_receiver_is_open(fax1.modulation)) open_fax_receiver(fax1.modulation, FaxFraming::bytes);
    return go_to(await_page_carrier);
}

// ---- +FTH.

FaxResult execute_FTH();

FaxResult ask_for_frame() {
    fax1.frame.assign({});
    fax1.has_data = false;
    write_connect();
    host_timer = ticks(host_timeout);
    return go_to(transferring, execute_FTH);
}

FaxResult complete_FTH() {
    if (!transmitter_is_empty()) return waiting;
    pause_timer = ticks(last_flag_time);
    return go_to([] { return pause_timer == 0 ? finish(ok) : waiting; });
}

FaxResult send_frame() {
    if (preamble_timer != 0) return waiting;
    queue_frame(fax1.frame);
    if (t30::is_final(fax1.frame)) return go_to(complete_FTH);
    return go_to([] { return frames_are_sent() ? ask_for_frame() : waiting; });
}

FaxResult execute_FTH() {
    const bool ended = read_host_data([] { return true; }, [](u8 octet) { fax1.frame.append(octet); });
    if (fax1.has_data) return ended || pause_timer == 0 ? go_to(send_frame) : waiting;
    if (ended) return go_to(complete_FTH);
    return host_timer == 0 ? finish(error) : waiting;
}

// The flags before the first frame are timed from clear-to-send, which is when the host hears CONNECT.
FaxResult configure_FTH() {
    if (fax1_delay_to_tx_timer != 0) return waiting;
    open_fax_transmitter(v21_hdlc_code, FaxFraming::hdlc);
    return go_to([] {
        if (!get_cts()) return waiting;
        preamble_timer = ticks(preamble_time);
        return ask_for_frame();
    });
}

// ---- +FRH.

// After a frame that is not the last, the receiver stays open for the next +FRH. After a DCS the training check
// comes sooner than the host's +FRM could, so its receiver is opened at once.
FaxResult complete_FRH() {
    while (fax1.delivered < fax1.frame.length && host_has_room())
        write_data_to_host(fax1.frame.octets[fax1.delivered++]);
    if (fax1.delivered < fax1.frame.length) return wait_unless_aborted();
    write_dle_command(dle::etx);
    if (t30::is_final(fax1.frame)) {
        close_fax_line();
        if (announced_modulation != 0) open_fax_receiver(announced_modulation, FaxFraming::bytes);
    }
    fax1.step = nullptr;
    return fax1.frame.bad ? error : ok;
}

void parse_dcs() {
    if (t30::fcf_of(fax1.frame) != Fcf::dcs) return;
    const auto rate = rate_in_dcs(t30::information_of(fax1.frame));
    announced_modulation = rate && !is_v33(*rate) ? fax_rate(*rate).training_code : 0;
}

// The last frame may still be on its way from the pump in the pass that sees the carrier go.
FaxResult execute_FRH() {
    if (frame_has_arrived()) {
        take_frame(fax1.frame);
        parse_dcs();
        return go_to(complete_FRH);
    }
    const bool missing = !check_CD();
    return std::exchange(fax1.carrier_was_missing, missing) && missing ? finish(no_carrier) : wait_unless_aborted();
}

FaxResult await_frame_carrier() {
    if (!check_CD() && !frame_has_arrived()) return wait_unless_aborted();
    write_connect();
    return go_to(transferring, execute_FRH);
}

FaxResult configure_FRH() {
    if (!fax_receiver_is_open(v21_hdlc_code)) {
        announced_modulation = 0;
        open_fax_receiver(v21_hdlc_code, FaxFraming::hdlc);
    } else if (!check_CD() && !frame_has_arrived()) {
        return finish(no_carrier);
    }
    return go_to(await_frame_carrier);
}

// ---- +FRS.

FaxResult execute_FRS() {
    if (check_CD()) pause_timer = fax1.silence_time;
    return pause_timer == 0 ? finish(ok) : wait_unless_aborted();
}

FaxResult configure_FRS() {
    open_fax_receiver(fax_silence_code, FaxFraming::bytes);
    pause_timer = fax1.silence_time;
    return go_to(awaiting_silence, execute_FRS);
}

// ---- The commands.

void begin(FaxStep first) {
    fax1 = {};
    fax1.step = first;
}

template <FaxStep first, FaxData direction, Accepts accepts>
void start(const AtParameter& parameter) {
    if (!at_require(fax_class == FaxClass::class1 && accepts(parameter.number))) return;
    if (direction == FaxData::from_host) close_fax_line();
    begin(first);
    fax1.modulation = fax1.silence_time = parameter.number;
    acu_connect_fax(direction);
}

void plus_FTS_e(const AtParameter& time) {
    if (!at_require(fax_class == FaxClass::class1)) return;
    pause_timer = time.number;
    while (pause_timer != 0 && !QMTTaskEnding()) process_wait();
}

constexpr Accepts page_modulation = one_of<24, 48, 72, 73, 74, 96, 97, 98, 121, 122, 145, 146>;
void plus_FTM_eq() { write_to_host("\r\n24,48,72,73,74,96,97,98,121,122,145,146\r\n"); }
void plus_FTH_eq() { write_to_host("\r\n3\r\n"); }
void plus_FTS_eq() { write_to_host("\r\n0-255\r\n"); }  // of 10 ms, for +FTS and +FRS alike

// clang-format off
constexpr auto fax1_commands = extended_commands({
    {"+FTS=?", plus_FTS_eq},
    {"+FTS=",  plus_FTS_e,                                                      AtParamType::byte},
    {"+FRS=?", plus_FTS_eq},
    {"+FRS=",  start<configure_FRS, FaxData::none, any_value>,                  AtParamType::byte},
    {"+FTM=?", plus_FTM_eq},
    {"+FTM=",  start<configure_FTM, FaxData::from_host, page_modulation>,       AtParamType::byte},
    {"+FRM=?", plus_FTM_eq},
    {"+FRM=",  start<configure_FRM, FaxData::to_host, page_modulation>,         AtParamType::byte},
    {"+FTH=?", plus_FTH_eq},
    {"+FTH=",  start<configure_FTH, FaxData::from_host, one_of<v21_hdlc_code>>, AtParamType::byte},
    {"+FRH=?", plus_FTH_eq},
    {"+FRH=",  start<configure_FRH, FaxData::to_host, one_of<v21_hdlc_code>>,   AtParamType::byte},
});
// clang-format on

void fax1_connect(bool originated) { begin(originated ? configure_FRH : configure_FTH); }

FaxResult fax1_bg() { return fax1.step ? fax1.step() : waiting; }

void fax1_timer() { count_down({&pause_timer, &host_timer, &preamble_timer, &fax1_delay_to_tx_timer}); }

void fax1_hangup() { finish(ok); }

}  // namespace

constinit const FaxEngine class1_engine{fax1_connect, fax1_bg, fax1_timer, fax1_hangup};

AtTable class1_commands() { return fax1_commands; }

Class1State fax1_state() { return fax1.step ? fax1.state : idle; }

}  // namespace k41::controller
