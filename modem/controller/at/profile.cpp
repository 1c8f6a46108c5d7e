// The list of profile variables with their factory values, and every change to the non-volatile image.
#include "modem/controller/at/profile.h"

#include <algorithm>
#include <bit>

#include "modem/common/bytes.h"
#include "modem/controller/at/parser.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/at/state.h"
#include "modem/controller/at/text.h"
#include "modem/controller/commands/data_options.h"
#include "modem/controller/commands/debug.h"
#include "modem/controller/commands/v25ter.h"
#include "modem/controller/commands/v80.h"
#include "modem/controller/datapath/coordinator.h"
#include "modem/controller/fax/fax.h"
#include "modem/controller/line/line_services.h"
#include "modem/controller/task/call_setup.h"
#include "modem/controller/transport/indicators.h"
#include "modem/controller/transport/pump_commands.h"
#include "modem/services/persistence.h"
#include "platform/log.h"

namespace k41::controller {
namespace {

static_assert(sizeof(NvProfileStore) == nv_image_size);
constexpr std::array<char, 4> version_num = nv_image_version;

// A one-byte setting and its factory value.
struct Variable {
    template <class Byte>
    requires(sizeof(Byte) == 1) constexpr Variable(Byte& variable, std::type_identity_t<Byte> initial)
        : address(&variable), factory_default(static_cast<u8>(initial)) {}
    constexpr Variable(sreg::Number number, u8 initial) : Variable(s[number], initial) {}

    u8& value() const { return *static_cast<u8*>(address); }

    void* address;
    u8 factory_default;
};

std::array<u8, 3> dte_baud_bytes;  // the terminal's rate as a profile keeps it, low byte first
constexpr u32 factory_dte_baud = 19200;

// In the order in which a profile is stored.
// clang-format off
constexpr Variable variable_addr[] = {
    {sreg::auto_answer_rings, 0},   {sreg::escape_char, '+'},       {sreg::dial_tone_wait, 2},
    {sreg::carrier_wait, 60},       {sreg::comma_pause, 2},         {sreg::carrier_recovery, 6},
    {sreg::carrier_loss, 14},       {sreg::dtmf_duration, 70},      {sreg::escape_guard, 50},
    {sreg::command_options, 138},   // E1 Q0 V1 T
    {sreg::test_status, 0},         {sreg::test_time, 0},
    {sreg::v24_options, 48},        // &C1 &D2
    {sreg::speaker_and_results, 118},  // L2 M1 X4
    {sreg::dte_options, 48},        {sreg::dtr_delay, 5},           {sreg::cts_delay, 1},
    {sreg::line_options, 64},       {sreg::inactivity, 0},
    {atW, 0},  {valueX, 4},  {slA, 3},  {perA, '\r'},  {slC, 0},  {perC, 1},  {retrain_enabled, 1},  {slG, 0},
    {slI, 0},  {bps_adjust, 0},  {break_type, BreakType::in_sequence},  {slL, 0},  {slN, 3},  {slQ, 3},  {slX, 0},
    {slV, 0},  {automode, 1},  {hyJ, 1},  {compression, compress_both},  {compression_string_len, 32},
    {acu_data_bits, 0},  {acu_stop_bits, 0},
    {dte_baud_bytes[0], low_byte(factory_dte_baud)},  {dte_baud_bytes[1], high_byte(factory_dte_baud)},
    {dte_baud_bytes[2], 0},  {acu_parity, AcuParity::even},  {char_size, 2},
    {v32_retrain, 1},  {perG, 1},  {bell_ccitt_preference, 1},  {trellis, 0},  {break_length, 0},
    {calling_tone, CallingTone::none},  {detect_disconnect_tone, 0},  {link_negot, 0},
    {prnM, 0},  {hyK, 0},  {hyQ, 2},  {quM, 0},  {andK, 3},  {andF, 0},  {andI, 99},  {perB, 10},  {astA, 1},  {astB, 0},
    {sreg::power_options, 32},      {sreg::sleep_time, 10},
    {compression, compress_both},   {compression_negot, 0},
    {v25t_orig_rqst, OriginateRequest::v42},  {v25t_orig_fbk, OriginateFallback::optional},
    {v25t_ans_fbk, AnswerFallback::optional},
    {sreg::ringback_options, 0},
};

constexpr Variable unstored_variables[] = {
    {sreg::ring_count, 0},  {sreg::line_end, '\r'},  {sreg::line_feed, '\n'},  {sreg::backspace, '\b'},
    {sreg::v34_symbol_rates, 0},  {current_register, 0},  {operating_mode, OperatingMode::error_control},
};

struct SRegRange {
    sreg::Number number;
    u8 minimum = 0;
    u8 maximum = 255;
};

// The registers that commands can reach.
constexpr SRegRange s_range[] = {
    {sreg::auto_answer_rings},    {sreg::ring_count},          {sreg::escape_char, 0, 127},
    {sreg::line_end, 0, 127},     {sreg::line_feed, 0, 127},   {sreg::backspace, 0, 127},
    {sreg::dial_tone_wait, 2},    {sreg::carrier_wait, 1},     {sreg::comma_pause},
    {sreg::carrier_recovery, 1},  {sreg::carrier_loss, 1},     {sreg::dtmf_duration, 50},
    {sreg::escape_guard},         {sreg::command_options},     {sreg::test_status},
    {sreg::test_time},            {sreg::v24_options},         {sreg::speaker_and_results},
    {sreg::dte_options},          {sreg::dtr_delay},           {sreg::line_options},
    {sreg::inactivity},           {sreg::modulation_options},  {sreg::power_options, 0, 32},
    {sreg::sleep_time, 0, 90},    {sreg::diagnostic_options},  {sreg::ringback_options},
    // The two DTMF levels count tenths of a dB, as their factory values 120 and 90 do; the other levels whole dB.
    {sreg::dtmf_high_level},         {sreg::dtmf_low_level},         {sreg::dial_level, 0, 16},
    {sreg::level_option, 0, 1},      {sreg::data_level, 0, 16},      {sreg::fax_level, 0, 16},
    {sreg::voice_level, 0, 16},      {sreg::v34_symbol_rates, 0, 6},
};
// clang-format on
static_assert(std::size(variable_addr) == sizeof(StoredProfile));

const SRegRange* range_of(u8 number) {
    const auto* const range = std::ranges::find(s_range, number, &SRegRange::number);
    return range != std::end(s_range) ? range : nullptr;
}

NvProfileStore image() { return std::bit_cast<NvProfileStore>(NVData); }

// The change and its checksum are stored in one piece.
void change_image(auto change) {
    NvProfileStore changed = image();
    change(changed);
    changed.checksum = nv_checksum(bytes_of(changed));
    at_require(modem_write_data(0, bytes_of(changed)) == NvResult::ok);
}

// Where the image keeps a level register, if it is one.
u8* level_in(NvProfileStore& store, u8 number) {
    if (number >= sreg::dtmf_high_level && number <= sreg::dial_level)
        return &store.dialling_levels[number - sreg::dtmf_high_level];
    if (number >= sreg::data_level && number <= sreg::voice_level)
        return &store.signal_levels[number - sreg::data_level];
    return nullptr;
}

void load_calibration() {
    const NvProfileStore store = image();
    std::ranges::copy(store.dialling_levels, &s[sreg::dtmf_high_level]);
    std::ranges::copy(store.signal_levels, &s[sreg::data_level]);
    timing_offsl = store.timing_offset[0];
    timing_offsh = store.timing_offset[1];
}

StoredProfile current_profile() {
    store_le16(dte_baud_bytes.data(), dte_baud);
    dte_baud_bytes[2] = low_byte(dte_baud >> 16);
    StoredProfile profile;
    std::ranges::transform(variable_addr, profile.begin(), &Variable::value);
    return profile;
}

// The terminal's rate and character format, which a change of profile in mid-session must not upset.
struct DteFormat {
    u32 baud = dte_baud;
    u8 data_bits = acu_data_bits;
    u8 stop_bits = acu_stop_bits;
    AcuParity parity = acu_parity;
    ParityField parity_field = sr23::parity;

    void restore() const {
        dte_baud = baud;
        acu_data_bits = data_bits;
        acu_stop_bits = stop_bits;
        acu_parity = parity;
        sr23::parity = parity_field;
    }
};

void load_variables(const StoredProfile& profile, bool keep_dte_format) {
    const DteFormat format;
    for (size_t i = 0; i < profile.size(); ++i) variable_addr[i].value() = profile[i];
    dte_baud = load_le16(dte_baud_bytes.data()) | dte_baud_bytes[2] << 16;
    if (keep_dte_format) format.restore();
}

void derive_settings() {
    RLSD_reflects_CD_temp = sr21::dcd_follows_carrier;
    s[sreg::modulation_options] = 0;
    sr31::retrain = retrain_enabled;
    sr31::renegotiate = perG;
    sr31::calling_tone = calling_tone != CallingTone::none;
    sr31::trellis = trellis;
    set_pulse_ratio(sr22::short_make);
    ModemLed(dte_baud >= high_speed_rate, led::high_speed);
    ModemLed(s[sreg::auto_answer_rings] != 0, led::auto_answer);
}

// Written over the image that is there, which keeps the bytes that a new image does not set: the measured V.90 timing
// offset among them, which is lost only in memory, until the next load of the profile.
void acu_reset_eeprom() {
    acu_load_defaults(DefaultsMode::full_reset);
    NvProfileStore store = image();
    store.version = version_num;
    store.power_up_profile = 0;
    for (StoredNumber& number : store.numbers) number[0] = '\0';
    store.profiles.fill(current_profile());
    store.dialling_levels = {120, 90, 9};  // the first two in tenths of a dB
    store.signal_levels = {10, 10, 10};
    store.checksum = nv_checksum(bytes_of(store));
    set_provisional_image(bytes_of(store));
    load_calibration();
    timing_offsl = timing_offsh = 0;
    // The hold settings have no place in the image: a new one starts them afresh, and they are kept only as long as
    // the module stays loaded.
    V92_MOH_enable = 1;
    V92_call_waiting = 2;
    V92_MOH_timeout = 0;
}

// A stored value that no command could have set is not believed: the image may be damaged where its checksum cannot
// tell. Such a register takes its factory value, and the log says so.
void keep_registers_in_range() {
    for (const SRegRange& range : s_range) {
        const auto* const variable = std::ranges::find(variable_addr, &s[range.number], &Variable::address);
        if (variable == std::end(variable_addr)) continue;
        // The country's own range, where it has one, is what a command could have set.
        const u8 value = variable->value();
        const std::optional<u8> country = CountryDependSRegRangeCheck(range.number, value);
        if (country ? *country == value : value >= range.minimum && value <= range.maximum) continue;
        platform::log("<4>K41: the stored profile has S%d=%d, outside %d-%d: S%d is %d\n", int{range.number}, value,
                      range.minimum, range.maximum, int{range.number}, variable->factory_default);
        variable->value() = variable->factory_default;
    }
}

bool is_dial_string(std::string_view number) { return std::ranges::all_of(number, is_dialling_character); }

// Said once, as the image is loaded; a damaged number then reads as none.
void report_damaged_numbers() {
    for (u8 slot = 0; slot < stored_number_count; ++slot) {
        const StoredNumber number = image().numbers[slot];
        if (!is_dial_string({number.data(), std::ranges::find(number, '\0')}))
            platform::log("<4>K41: stored number %d holds what cannot be dialled: it is ignored\n", slot);
    }
}

}  // namespace

bool is_dialling_character(char c) {
    constexpr std::string_view modifiers = ",;!@PRTW";
    return is_dtmf_character(c) || modifiers.find(c) != modifiers.npos;
}

void acu_reset() {
    if (image().version != version_num || image().checksum != modem_eeprom_checksum()) {
        acu_reset_eeprom();
    } else {
        report_damaged_numbers();
        retrieve_profile(power_up_profile(), false);
    }
    if (!at_z_command) InitiateCountryDependSReg();
}

void load_unstored_defaults() {
    for (const Variable& variable : unstored_variables) variable.value() = variable.factory_default;
}

void acu_load_defaults(DefaultsMode mode) {
    StoredProfile factory_defaults;
    std::ranges::transform(variable_addr, factory_defaults.begin(), &Variable::factory_default);
    load_variables(factory_defaults, mode != DefaultsMode::full_reset);
    load_unstored_defaults();
    initialize_fax(mode);
    // As at a start, the terminal's rate is detected again, and a change of it that waited for a result is forgotten.
    dont_autobaud = false;
    new_dte_baud = 0;
    acu_v80_init();
    set_debug_commands(false);
    acu_v25t_defaults();
    sys_init_ptt_sregs();
    derive_settings();
}

void store_profile(u8 number) {
    change_image([&](NvProfileStore& store) { store.profiles[number == 1] = current_profile(); });
}

void retrieve_profile(u8 number, bool keep_dte_format) {
    load_variables(stored_profile(number), keep_dte_format);
    keep_registers_in_range();
    if (!keep_dte_format) load_calibration();
    acu_parity = sr23::parity == ParityField::even  ? AcuParity::even
                 : sr23::parity == ParityField::odd ? AcuParity::odd
                                                    : AcuParity::none;
    derive_settings();
    restore_flow_control();
    restore_reports();
    set_volume(sr22::speaker_volume);
    rdl_enable(sr23::grant_remote_loop);
}

void set_pulse_ratio(bool short_make) {
    sr22::short_make = short_make;
    make_time = short_make ? 33 : 39;
    break_time = 100 - make_time;
}

StoredProfile stored_profile(u8 number) { return image().profiles[number == 1]; }

std::optional<u8> value_in_profile(const StoredProfile& profile, const void* variable) {
    const auto* const found = std::ranges::find(variable_addr, variable, &Variable::address);
    if (found == std::end(variable_addr)) return std::nullopt;
    return profile[found - variable_addr];
}

u8 power_up_profile() { return image().power_up_profile; }

void store_power_up_profile(u8 number) {
    change_image([&](NvProfileStore& store) { store.power_up_profile = number; });
}

StoredNumber stored_number(u8 slot) {
    StoredNumber number = image().numbers[slot];
    number.back() = '\0';
    if (!is_dial_string({number.data(), std::ranges::find(number, '\0')})) number = {};
    return number;
}

void store_number(u8 slot, std::string_view number) {
    if (!at_require(number.size() < sizeof(StoredNumber))) return;
    change_image([&](NvProfileStore& store) {
        store.numbers[slot] = {};
        std::ranges::copy(number, store.numbers[slot].begin());
    });
}

void store_timing_offset() {
    change_image([](NvProfileStore& store) { store.timing_offset = {timing_offsl, timing_offsh}; });
}

bool s_register_accessible(u8 number) { return range_of(number) != nullptr; }

void write_s_register(u8 number, u32 value) {
    const SRegRange* const range = range_of(number);
    if (!at_require(range != nullptr)) return;
    s[number] =
        CountryDependSRegRangeCheck(number, value).value_or(std::clamp<u32>(value, range->minimum, range->maximum));

    if (number == sreg::auto_answer_rings) ModemLed(s[number] != 0, led::auto_answer);
    if (number == sreg::v24_options) RLSD_reflects_CD_temp = sr21::dcd_follows_carrier;
    if (NvProfileStore store = image(); level_in(store, number))
        change_image([&](NvProfileStore& changed) { *level_in(changed, number) = s[number]; });
}

}  // namespace k41::controller
