// Everything that differs between national telephone networks, as one packed little-endian record.
//
// The layout is a stored format: country scripts, patch records and the table viewer all address it by the byte.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

#include "modem/common/types.h"
#include "modem/controller/line/country_list.h"

namespace k41::controller {

// A 16-bit field of the record: low byte first, at any alignment.
class CountryWord {
public:
    constexpr CountryWord(int value = 0) : low_(static_cast<u8>(value)), high_(static_cast<u8>(value >> 8)) {}
    constexpr operator u16() const { return static_cast<u16>(low_ | high_ << 8); }

private:
    u8 low_;
    u8 high_;
};

// A count and the room for that many rows. Iteration covers the rows in use, and never more than there is room for.
template <typename Row, std::size_t Capacity>
struct CountedRows {
    CountryWord count{};
    std::array<Row, Capacity> rows{};

    constexpr bool fits() const { return count <= Capacity; }
    constexpr std::size_t size() const { return std::min<std::size_t>(count, Capacity); }
    constexpr const Row* begin() const { return rows.data(); }
    constexpr const Row* end() const { return rows.data() + size(); }
};

// When the exchange sends the caller's identity (low nibble of `CountryFlags::caller_id`).
enum class CallerIdTrigger : u8 { first_ring = 0x01, polarity_reversal = 0x02, line_signal = 0x04, ring_burst = 0x08 };

// How it is sent (high nibble).
enum class CallerIdFormat : u8 { fsk = 0, ntt = 1, dtmf = 2, fsk_or_dtmf = 3 };

struct CountryFlags {
    u8 pulse_allowed = 0;
    u8 tone_allowed = 0;
    u8 calling_tone = 0;
    u8 limit_off_hook = 0;  // 1: ATH1 lasts S7 seconds at most.
    u8 blacklisting = 0;
    u8 alternate_daa = 0;  // DAA type 2 in place of 1.
    std::array<u8, 3> spare{};
    u8 caller_id = 0;

    constexpr u8 caller_id_triggers() const { return caller_id & 0x0F; }
    constexpr bool caller_id_follows(CallerIdTrigger trigger) const { return caller_id & static_cast<u8>(trigger); }
    constexpr CallerIdFormat caller_id_format() const { return static_cast<CallerIdFormat>(caller_id >> 4); }
};

struct CountryTimes {
    CountryWord dial_tone_wait_ms{};
    CountryWord quiet_answer_ms{};
    CountryWord ring_hold_ms{};  // How long after a burst the line still counts as ringing.
};

// A fourth-order band-pass with a level detector behind it.
struct CountryFilter {
    std::array<CountryWord, 2> identity{};       // Filters that agree in these are the same filter.
    std::array<CountryWord, 5> first_biquad{};   // b2, b1, b0, a2, a1 in Q14.
    std::array<CountryWord, 5> second_biquad{};  // Likewise.
    CountryWord input_gain{};
    CountryWord smoothing{};
    CountryWord on_threshold{};
    CountryWord off_threshold{};
};

enum class ToneId : u8 { none = 0, dial_tone = 1, busy = 3, ringback = 5, congestion = 15 };
enum class ToneKind : u8 { none = 0, continuous = 1, cadenced = 2 };

// The most segments that a tone pattern or a ring pattern can have.
inline constexpr std::size_t cadence_capacity = 7;

struct CadenceSegment {
    u8 on = 0;
    CountryWord min_ms{};
    CountryWord max_ms{};
};

struct ToneDescriptor {
    ToneId id = ToneId::none;
    ToneKind kind = ToneKind::none;
    u8 filter_number = 0;  // Counted from 1.
    u8 spare = 0;
    std::array<CountryWord, 2> levels{};  // On and off level, in dB below 0 dBm.
    CountryWord min_ms{};                 // Deaf for this long after arming; also how long a steady tone must last.
    CountryWord max_ms{};                 // Give up after this long; 0: never.
    CountryWord lead_in_count{};
    CountryWord pattern_count{};
    std::array<CadenceSegment, cadence_capacity> lead_in{};  // Pattern A: restarts the match when it is heard.
    std::array<CadenceSegment, cadence_capacity> pattern{};  // Pattern B: the tone itself.
};

// A setting of the two GPIO ports. A set value bit asserts its relay.
struct RelayDescriptor {
    u8 port_a_mask = 0;
    u8 port_b_mask = 0;
    u8 port_a_value = 0;
    u8 port_b_value = 0;
};

// Added to the level S-registers, in their units.
struct TxLevelOffsets {
    CountryWord data{};  // Data and fax.
    CountryWord dtmf{};
    CountryWord voice{};
};

enum class DaaType : u8 { none = 0, standard = 1, alternate = 2, silicon = 3 };

struct DaaRow {
    DaaType type = DaaType::none;
    std::array<CountryWord, 2> codec_words{};
    TxLevelOffsets level_offsets{};
    CountryWord off_hook_delay_ms{};
    CountryWord flash_ms{};
    CountryWord pre_dial_ms{};
    CountryWord break_ms{};
    CountryWord make_ms{};
    CountryWord inter_digit_ms{};
    CountryWord post_dial_ms{};
    RelayDescriptor pre_off_hook{};
    RelayDescriptor off_hook{};
    RelayDescriptor on_hook{};
    RelayDescriptor pulse_dialling{};
    std::array<RelayDescriptor, 4> spare{};
};

// The ways in which a call attempt can fail, as bits of `BlacklistRules::failure_kinds`.
enum class CallFailure : u8 { no_dial_tone = 0x01, busy = 0x02, congestion = 0x04, no_carrier = 0x08, aborted = 0x20 };

struct BlacklistRules {
    static constexpr u8 listed_for_ever = 0x01;
    static constexpr u8 never_blacklist = 0x02;

    CountryWord delay_count{};  // Also the number of failures that blacklists a number.
    CountryWord pause_count{};
    std::array<CountryWord, 16> same_number_delays_s{};
    std::array<CountryWord, 16> pauses_s{};
    CountryWord listing_time_s{};
    u8 flags = 0;
    u8 failure_kinds = 0;
    u8 spare = 0;

    constexpr bool counts(CallFailure failure) const { return failure_kinds & static_cast<u8>(failure); }
};

struct SRegisterRule {
    static constexpr u8 unused = 0xFF;

    u8 number = unused;
    u8 initial = 0;
    u8 min = 0;
    u8 max = 0;
    u8 excluded_low = unused;
    u8 excluded_high = unused;
};

struct RingSegment {
    static constexpr u8 counts_as_ring = 0x01;

    u8 flags = 0;
    CountryWord min_hz{};
    CountryWord max_hz{};
    CountryWord min_ms{};
    CountryWord max_ms{};
};

struct RingDescriptor {
    static constexpr u16 burst = 0x08;  // In `start_count`: a short burst that announces caller ID, not a ring.

    CountryWord start_count{};
    CountryWord repeat_count{};
    std::array<RingSegment, cadence_capacity> start{};
    std::array<RingSegment, cadence_capacity> repeat{};
};

struct AlertToneTiming {
    std::array<CountryWord, 2> detector_parameters{};
    CountryWord min_ms{};
    CountryWord max_ms{};
};

struct AlertToneSignal {
    std::array<CountryWord, 2> tones_hz{};
    CountryWord ack_window_start_ms{};
    CountryWord ack_window_end_ms{};
    CountryWord give_up_ms{};
};

struct HookFlashRules {
    CountryWord flash_parameter{};
    u8 first_digit = 0;
    u8 second_digit = 0;
    CountryWord digit_delay{};
};

struct CountryRecord {
    static constexpr u8 full_record = 0x04;
    static constexpr u8 patch_record = 0x84;

    u8 format = 0;
    u8 base_index = 0;
    CountryFlags flags{};
    CountryTimes times{};
    std::array<u8, 2> voice_dtmf_levels{};  // Low and high group, in dB below 0 dBm.
    CountedRows<CountryFilter, 2> filters{};
    CountedRows<ToneDescriptor, 8> tones{};
    CountedRows<DaaRow, 3> daa{};
    BlacklistRules blacklist{};
    CountedRows<SRegisterRule, 15> s_registers{};
    CountedRows<RingDescriptor, 3> rings{};
    AlertToneTiming alert_timing{};
    AlertToneSignal alert_signal{};
    HookFlashRules hook_flash{};
    std::array<u8, 4> trailer{};
};

static_assert(offsetof(CountryRecord, tones) == 86 && offsetof(CountryRecord, blacklist) == 949);
static_assert(offsetof(CountryRecord, rings) == 1114 && sizeof(CountryRecord) == 1534);
static_assert(offsetof(CountryRecord, daa) == 776 && offsetof(CountryRecord, s_registers) == 1022 &&
              offsetof(CountryRecord, alert_timing) == 1506 && offsetof(CountryRecord, alert_signal) == 1514 &&
              offsetof(CountryRecord, hook_flash) == 1524 && offsetof(CountryRecord, trailer) == 1530);
static_assert(sizeof(CountryRecord::tones) == 690 && sizeof(CountryRecord::daa) == 173 &&
              sizeof(CountryRecord::s_registers) == 92 && sizeof(CountryRecord::rings) == 392);

// The calling codes of the countries whose networks need code of their own.
inline constexpr u16 calling_code_new_zealand = 64;
inline constexpr u16 calling_code_japan = 81;

// Japan's networks send caller ID and the alert of a waiting call their own way.
inline bool in_japan() { return CurrentCountry.id == calling_code_japan; }

// The working record that every line module reads.
extern CountryRecord wwh;

// Built-in records: 16 bases, then one patch for each row of the country list.
inline constexpr std::size_t country_record_count = 110;

// Loads built-in record `index` into `wwh`: a base whole, a patch on top of its base, record 0 for any other index.
void load_country_record(std::size_t index);

// Loads base record 0.
void cpymemwwh();

// Applies a patch record (header and blocks) to `wwh`. An unknown id or a short block ends it.
void wwh_patch_function(std::span<const u8> patch);

}  // namespace k41::controller
