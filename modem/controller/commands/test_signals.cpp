// The signals by their codes, and the wait that keeps one on the line.
#include "modem/controller/commands/test_signals.h"

#include <algorithm>

#include "modem/common/duration.h"
#include "modem/controller/at/hangup.h"
#include "modem/controller/at/output.h"
#include "modem/controller/at/port.h"
#include "modem/controller/at/profile.h"
#include "modem/controller/at/timers.h"
#include "modem/controller/line/line_services.h"
#include "modem/controller/task/call_setup.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/transport/command.h"
#include "modem/controller/transport/pump_commands.h"
#include "modem/services/runtime.h"

namespace k41::controller {
namespace {

// Lets the line services and the modem task run while the command line stands still.
void run_until(auto done) {
    while (!done() && acu_loop && !QMTTaskEnding()) {
        sys_acu_bg_task();
        modem_task_background();
        process_wait();
    }
}

void start_dtmf(u8 index) {
    constexpr std::string_view order = "0123456789*#ABCD", keypad = "123A456B789C*0#D";
    constexpr u16 row_hz[] = {697, 770, 852, 941}, column_hz[] = {1209, 1336, 1477, 1633};
    const size_t key = keypad.find(order[index]);
    timer1 = ticks(1_s);
    run_until([] { return timer1 == 0; });
    ModemSetTxLevel(TxLevelKind::dtmf);
    dp_send_dual_tone(row_hz[key / 4], column_hz[key % 4], true);
}

template <u16... hz>
void start_tone(u8 index) {
    constexpr u16 frequencies[] = {hz...};
    dp_set_dtmf_levels(HomologationGetTxLevel(TxLevelKind::data, true),
                       HomologationGetTxLevel(TxLevelKind::data, false));
    ModemSetTxLevel(TxLevelKind::data);
    send_tone_steps(phase_step(frequencies[index]), 0, ToneControl::single);
}

void start_loop(bool originating, u16 rate, Modulation modulation) {
    ModemSetTxLevel(TxLevelKind::data);
    alb(originating, rate, modulation);
}

void start_v22(u8 index) {
    index % 2 == 0 ? start_loop(index < 2, 1200, Modulation::v22) : start_loop(index < 2, 2400, Modulation::v22bis);
}
void start_v32(u8 index) {
    index == 0 ? start_loop(true, 9600, Modulation::v32) : start_loop(true, 14400, Modulation::v32bis);
}
void start_v34(u8 index) { start_loop(true, (index + 1) * 2400, Modulation::v34); }
void start_pcm(u8) { start_loop(true, 33600, Modulation::v92); }

void start_fax(u8 index) {
    constexpr u8 modulation_codes[] = {3, 24, 48, 72, 96, 73, 74, 97, 98, 121, 122, 145, 146};  // as +FTM numbers them
    constexpr u8 fax_call = 0x20;
    ModemSetTxLevel(TxLevelKind::fax);
    send_pkt_to_dsp(Command(DpCommandId::connect, {raw(RateCode::bps9600), raw(Modulation::v29), fax_call, 0, 0, 0}));
    modem_fax_configure(modulation_codes[index], true);
}

struct SignalFamily {
    u8 first_code;
    u8 last_code;
    void (*start)(u8 index);
};

// clang-format off
constexpr SignalFamily test_signals[] = {
    {0x00, 0x0F, start_dtmf},
    {0x10, 0x13, start_tone<980, 1650, 390, 1300>},      // the marks of V.21 and V.23
    {0x15, 0x18, start_v22},
    {0x19, 0x1C, start_tone<1180, 1850, 450, 2100>},     // and their spaces
    {0x20, 0x21, start_v32},
    {0x30, 0x34, start_tone<0, 2100, 1800, 1300, 1100>}, // silence; answer, guard, calling and fax calling tones
    {0x40, 0x4C, start_fax},
    {0x60, 0x6D, start_v34},
    {0x70, 0x7D, start_v34},
    {0x80, 0x92, start_pcm},
};
// clang-format on

}  // namespace

void splat_TT(const AtParameter& code) {
    const auto* const family = std::ranges::find_if(
        test_signals, [&](const SignalFamily& f) { return code.number >= f.first_code && code.number <= f.last_code; });
    if (!at_require(family != std::end(test_signals) && !on_line_command)) return;

    acu_from_clear();
    off_hook();
    sys_acu_bg_task();
    family->start(code.number - family->first_code);
    run_until([] { return acu_from_num() != 0; });
    send_tone_steps(0, 0, ToneControl::off);
    mt_terminate_link();
    on_hook();
    mt_return_to_idle();
}

void splat_TT_question() {
    PutString(
        "\r\n \r\n"
        "DSP AT*TTxx Command  ...  xx is a Hexidecimal Value\r\n"
        "---------------------------------------------------------\r\n"
        "DTMF Tests:\r\n"
        "  00-09: DTMF Digits         0A-0F: DTMF * # A B C D\r\n"
        "V.21, V.22, V.22bis, & V.23 Tests:\r\n"
        "  10-13: V.21 & V23 Marks    15-18: V.22 & V.22bis ALB\r\n"
        "  19-1C: V.21 & V.23 Spaces  20-21: V.32 & V.32bis ALB\r\n"
        "General Tone Tests:\r\n"
        "  30: Silance                31&33: V.25 Ans & Call Tones\r\n"
        "  32: Guard Tone             34: Fax Calling Tone\r\n"
        "Fax Configuration Tests:\r\n"
        "  40-43: V.21    300, V.27  2400,  V.27  4800,  V.29 7200\r\n"
        "  44-47: V.29   9600, V.17  7200L, V.17  7200S, V.17 9600L\r\n"
        "  48-4A: V.17  9600S, V.17 12000L, V.17 12000S\r\n"
        "  4B-4C: V.17 14400L, V.17 14400S\r\n"
        "V.34 Analog Loopback Tests:\r\n"
        "  60-66:  2400,  4800,  7200,  9600, 12000, 14400, 16800\r\n"
        "  67-6D: 19200, 21600, 24000, 26400, 28800, 31200, 33600\r\n");
}

}  // namespace k41::controller
