// The S-registers by name. `s[sreg::carrier_wait]` is a whole register; the fields of the bit-mapped ones read and
// assign like variables: `if (sr14::verbose)`, `sr21::dtr_mode = DtrMode::hang_up`.
#pragma once

#include <array>

#include "modem/common/types.h"

namespace k41::controller {

namespace sreg {
// One byte array, s, holds the registers, and the sr constants are typed views of bit groups in
// it. A view stores only a register number, a shift and a width, so reading or assigning it goes
// straight to s, and views of the same bits cannot disagree. Numbers, bit positions and enumerator
// values are also the format of stored profiles, so changing one changes what a saved profile
// means.
enum Number : u8 {
    auto_answer_rings = 0,
    ring_count = 1,
    escape_char = 2,
    line_end = 3,
    line_feed = 4,
    backspace = 5,
    dial_tone_wait = 6,    // s
    carrier_wait = 7,      // s
    comma_pause = 8,       // s
    carrier_recovery = 9,  // 0.1 s
    carrier_loss = 10,     // 0.1 s
    dtmf_duration = 11,    // ms
    // The factory value 50 makes 50 * 20 ms = 1 s.
    escape_guard = 12,     // 20 ms
    command_options = 14,  //
    test_status = 16,      //
    test_time = 18,        // s
    v24_options = 21,      //
    speaker_and_results = 22,
    dte_options = 23,
    dtr_delay = 25,  // 10 ms
    cts_delay = 26,  // 10 ms
    line_options = 27,
    inactivity = 30,  // min
    modulation_options = 31,
    power_options = 32,
    sleep_time = 33,
    diagnostic_options = 70,
    ringback_options = 71,
    // 81 to 83 and 91 to 93 must stay consecutive: load_calibration() copies three bytes from the
    // image to each group, and level_in() indexes by the distance from its first number.
    dtmf_high_level = 81,
    dtmf_low_level = 82,
    dial_level = 83,  // dB down, like the three at 91
    level_option = 84,
    data_level = 91,
    fax_level = 92,
    voice_level = 93,
    report_options = 95,
    v34_symbol_rates = 119,
    count = 120,
};
}  // namespace sreg

inline std::array<u8, sreg::count> s{};

template <class Value>
struct RegisterField {
    sreg::Number number;
    u8 shift;
    u8 width = 1;

    // Width 2 at shift 3 gives ((1 << 2) - 1) << 3 = 24, that is bits 3 and 4.
    constexpr u8 mask() const { return static_cast<u8>(((1 << width) - 1) << shift); }
    // Takes the byte as an argument, so a register value held outside s, such as one from a stored
    // profile, can be decoded too.
    constexpr u8 bits_in(u8 contents) const { return (contents & mask()) >> shift; }
    u8 bits() const { return bits_in(s[number]); }

    operator Value() const { return static_cast<Value>(bits()); }
    // Replaces only this field's bits. With S21 at 48, assigning DtrMode::reset gives (48 & ~24) |
    // 24 = 56. Bits of a value too wide for the field are cut off: 5 in a two-bit field becomes 1.
    // It is const because the views are constants and the change lands in s.
    void operator=(Value value) const {
        s[number] = (s[number] & ~mask()) | (static_cast<u8>(value) << shift & mask());
    }
};
using RegisterFlag = RegisterField<bool>;

enum class DtrMode : u8 { ignore, command_mode, hang_up, reset };                      // &D
enum class SpeakerUse : u8 { never, until_carrier, always, from_dialled_to_carrier };  // M
enum class SyncMode : u8 { none, after_dialling, dtr_dials, dtr_connects };
// The order is the bit encoding, with none between even and odd. The factory S23 of 48 reads as
// mark, which retrieve_profile() turns into AcuParity::none.
enum class ParityField : u8 { even, none, odd, mark };

namespace sr14 {
inline constexpr RegisterFlag echo{sreg::command_options, 1};
inline constexpr RegisterFlag quiet{sreg::command_options, 2};
inline constexpr RegisterFlag verbose{sreg::command_options, 3};
inline constexpr RegisterFlag pulse_dialling{sreg::command_options, 5};
inline constexpr RegisterFlag originating{sreg::command_options, 7};
}  // namespace sr14

namespace sr16 {
inline constexpr RegisterFlag analog_loop{sreg::test_status, 0};
inline constexpr RegisterFlag local_digital_loop{sreg::test_status, 2};
inline constexpr RegisterFlag remote_digital_loop{sreg::test_status, 3};
inline constexpr RegisterFlag remote_self_test{sreg::test_status, 5};
inline constexpr RegisterFlag analog_self_test{sreg::test_status, 6};
}  // namespace sr16

namespace sr21 {
inline constexpr RegisterFlag auxiliary_relay{sreg::v24_options, 0};
inline constexpr RegisterFlag cts_ignores_rts{sreg::v24_options, 2};
inline constexpr RegisterField<DtrMode> dtr_mode{sreg::v24_options, 3, 2};
// RLSD_reflects_CD_temp holds a copy of this flag; write_s_register() and derive_settings()
// refresh it after a change.
inline constexpr RegisterFlag dcd_follows_carrier{sreg::v24_options, 5};
inline constexpr RegisterFlag dsr_follows_handshake{sreg::v24_options, 6};
inline constexpr RegisterFlag long_space{sreg::v24_options, 7};
}  // namespace sr21

namespace sr22 {
inline constexpr RegisterField<u8> speaker_volume{sreg::speaker_and_results, 0, 2};
inline constexpr RegisterField<SpeakerUse> speaker_use{sreg::speaker_and_results, 2, 2};
inline constexpr RegisterFlag wait_for_dial_tone{sreg::speaker_and_results, 4};
inline constexpr RegisterFlag detect_busy{sreg::speaker_and_results, 5};
inline constexpr RegisterFlag connect_details{sreg::speaker_and_results, 6};
// Change it through set_pulse_ratio(), which also sets make_time and break_time to match: 33 and
// 67 when set, 39 and 61 when clear.
inline constexpr RegisterFlag short_make{sreg::speaker_and_results, 7};
}  // namespace sr22

namespace sr23 {
inline constexpr RegisterFlag grant_remote_loop{sreg::dte_options, 0};
inline constexpr RegisterField<u8> dte_rate{sreg::dte_options, 1, 3};
inline constexpr RegisterField<ParityField> parity{sreg::dte_options, 4, 2};
inline constexpr RegisterField<u8> guard_tone{sreg::dte_options, 6, 2};
}  // namespace sr23

namespace sr27 {
inline constexpr RegisterField<SyncMode> sync_mode{sreg::line_options, 0, 2};
// Overlaps the high bit of sync_mode, so assigning either one changes the other.
inline constexpr RegisterFlag dtr_controls_calls{sreg::line_options, 1};  // the upper two of those modes
inline constexpr RegisterFlag leased_line{sreg::line_options, 2};
inline constexpr RegisterFlag synchronous{sreg::line_options, 3};
inline constexpr RegisterField<u8> clock_source{sreg::line_options, 4, 2};
}  // namespace sr27

namespace sr31 {
// S31 is not stored in a profile: derive_settings() clears it and rebuilds these four flags from
// trellis, calling_tone, retrain_enabled and perG, so a value set only here is lost at the next
// profile load.
inline constexpr RegisterFlag trellis{sreg::modulation_options, 1};
inline constexpr RegisterFlag calling_tone{sreg::modulation_options, 3};
inline constexpr RegisterFlag retrain{sreg::modulation_options, 4};
inline constexpr RegisterFlag renegotiate{sreg::modulation_options, 5};
}  // namespace sr31

namespace sr71 {
inline constexpr RegisterFlag report_ringback{sreg::ringback_options, 0};
}

namespace sr95 {
inline constexpr RegisterFlag protocol_in_connect{sreg::report_options, 1};
}

// Not kept in a profile; load_unstored_defaults() sets it back to 0.
inline u8 current_register = 0;  // chosen by ATSn for = and ?

}  // namespace k41::controller
