/*
 * Sends tones to the pump and tells the dialler through AcuReport::next_dial_step when it may go
 * on. The sys_ functions turn a digit or two frequencies into a Tone and post it, and GENT_shell
 * carries out the request. One timer paces both the tone pairs and the digits that the pump dials
 * itself, so only one of them can run at a time.
 */
#include "modem/controller/line/tone_generator.h"

#include <algorithm>

#include "modem/common/bytes.h"
#include "modem/controller/at/profile.h"
#include "modem/controller/at/registers.h"
#include "modem/controller/line/line_services.h"
#include "modem/controller/transport/pump_commands.h"

namespace k41::controller {
namespace {

// ITU-T Q.23.
constexpr DtmfTable dtmfFreqTable = [] {
    constexpr std::string_view keypad = "123A456B789C*0#D", order = "0123456789*#ABCD";
    constexpr u16 rows_hz[] = {697, 770, 852, 941}, columns_hz[] = {1209, 1336, 1477, 1633};
    DtmfTable table{.count = 17};
    for (std::size_t i = 0; i < order.size(); ++i) {
        // The place in the keypad string gives both frequencies: '6' is at place 6, so row 1 and
        // column 2, which is 770 and 1477 Hz.
        const std::size_t place = keypad.find(order[i]);
        table.rows[i].character = order[i];
        store_be16(table.rows[i].low_step.data(), phase_step(rows_hz[place / 4]));
        store_be16(table.rows[i].high_step.data(), phase_step(columns_hz[place % 4]));
    }
    return table;
}();

// The parameter of GentRequest::generate. A tone that cannot be played lasts no time.
struct Tone {
    u16 low_step = 0;
    u16 high_step = 0;
    u8 low_level = 0;
    u8 high_level = 0;
    u16 on_ms = 0;
    u16 off_ms = 0;
};

SysTimer tone_timer;
u32 digit_time_ms = 0;

void report_next_step() { sys_post(AcuReport::next_dial_step); }

void GENT_stop() {
    send_tone_steps(0, 0, ToneControl::off);
    sys_cancel_timer(tone_timer);
}

// Runs when the sound is over. The silence is timed by the same timer, and without a silence the
// report goes out at once.
void GENT_duration_timeout(u32 off_ms) {
    GENT_stop();
    if (off_ms == 0) return report_next_step();
    sys_set_timer(tone_timer, off_ms, report_next_step);
}

void GENT_enable(const Tone& tone) {
    // A tone without length skips the pump's tone setup but still leads to the report, so the
    // dialler does not wait forever.
    if (tone.on_ms == 0) return GENT_duration_timeout(tone.off_ms);
    // The levels are set before the steps that start the tone.
    dp_set_dtmf_levels(tone.low_level, tone.high_level);
    send_tone_steps(tone.low_step, tone.high_step, ToneControl::pair);
    sys_set_timer(tone_timer, tone.on_ms, {GENT_duration_timeout, tone.off_ms});
}

void GENT_set_dtmf_dial_params() {
    const u8 duration_ms = s[sreg::dtmf_duration];
    // A digit takes its sound and an equal pause: a register value of 95 gives 190 ms. The product
    // is computed as an int, so 255 gives 510 without wrapping.
    digit_time_ms = 2 * duration_ms;
    modem_config_dtmf_dial(duration_ms, duration_ms);
}

// The pump makes the sound and the pause, and the timer only marks when the next digit is due. The
// time comes from GENT_set_dtmf_dial_params, so start_dtmf_dial has to come first.
void GENT_dsp_dial_digit(char digit) {
    ModemSetTxLevel(TxLevelKind::dtmf);
    sys_set_timer(tone_timer, digit_time_ms, report_next_step);
    modem_dial_digit(digit);
}

// Tones close to 900 Hz are moved away from it.
constexpr u16 playable(u16 hz) { return hz <= 890 || hz >= 910 ? hz : hz < 900 ? 890 : 910; }

}  // namespace

void GENT_init() { dtmf_keys = dtmfFreqTable; }

void GENT_shell(const SysEvent& event) {
    switch (event.request<GentRequest>()) {
    case GentRequest::reset:
    case GentRequest::end_dtmf_dial: return GENT_stop();
    case GentRequest::generate: return GENT_enable(event.get<Tone>());
    case GentRequest::start_dtmf_dial: return GENT_set_dtmf_dial_params();
    case GentRequest::dtmf_digit: return GENT_dsp_dial_digit(event.get<char>());
    }
}

void sys_decode_dtmf_tone(char digit, u16 on_ms, u16 off_ms) {
    // Searches the live table, which a country script may have changed. An unknown digit leaves
    // the tone empty.
    const DtmfKey* key = std::ranges::find(dtmf_keys, digit, &DtmfKey::character);
    Tone tone;
    if (key != dtmf_keys.end())
        tone = {load_be16(key->low_step.data()),
                load_be16(key->high_step.data()),
                s[sreg::dtmf_low_level],
                s[sreg::dtmf_high_level],
                on_ms,
                off_ms};
    sys_post(GentRequest::generate, tone);
}

void sys_set_voice_dtmf_tone(u16 first_hz, u16 second_hz, u16 duration_ms) {
    // The levels are sent in tenths, and 25 is the largest whole value whose tenfold, 250, fits a
    // byte.
    constexpr u8 weakest_db = 25;
    const auto [low_db, high_db] = wwh.voice_dtmf_levels;
    Tone tone;
    // If either level is too high a number, the empty tone is posted and only the report follows.
    // No off time is given, so the report comes as soon as the tone ends.
    if (low_db <= weakest_db && high_db <= weakest_db)
        tone = {phase_step(playable(first_hz)), phase_step(playable(second_hz)), static_cast<u8>(low_db * 10),
                static_cast<u8>(high_db * 10), duration_ms};
    sys_post(GentRequest::generate, tone);
}

}  // namespace k41::controller
