// The built-in country records: sixteen bases, and for each country a patch on one of them.
//
// Base 0 and the USA patch hold the North American parameters. All the others are stand-ins, made from base 0 and from
// what ITU-T E.180 says of each network's tones; none is an approved national setting.
#include <initializer_list>

#include "modem/common/bytes.h"
#include "modem/controller/line/country_patch.h"
#include "modem/controller/line/country_record.h"
#include "modem/cram/registers.h"

namespace k41::controller {
namespace {

// ---- Base 0.

constexpr CadenceSegment on(int min_ms, int max_ms) { return {1, min_ms, max_ms}; }
constexpr CadenceSegment off(int min_ms, int max_ms) { return {0, min_ms, max_ms}; }

constexpr RingSegment ringing(int min_ms, int max_ms, u8 flags = RingSegment::counts_as_ring) {
    return {flags, 13, 72, min_ms, max_ms};
}
constexpr RingSegment quiet(int min_ms, int max_ms) { return {0, 0, 0, min_ms, max_ms}; }

using Cadence = std::initializer_list<CadenceSegment>;

constexpr ToneDescriptor tone(ToneId id, int min_ms, Cadence pattern = {}, Cadence lead_in = {}) {
    ToneDescriptor made{.id = id,
                        .kind = pattern.size() ? ToneKind::cadenced : ToneKind::continuous,
                        .filter_number = 1,
                        .levels = {51, 55},
                        .min_ms = min_ms,
                        .lead_in_count = static_cast<int>(lead_in.size()),
                        .pattern_count = static_cast<int>(pattern.size())};
    std::ranges::copy(lead_in, made.lead_in.begin());
    std::ranges::copy(pattern, made.pattern.begin());
    return made;
}

constexpr ToneDescriptor repeated_thrice(ToneId id, CadenceSegment tone_on, CadenceSegment tone_off) {
    return tone(id, 0, {tone_on, tone_off, tone_on, tone_off, tone_on, tone_off});
}

constexpr DaaRow daa_row(DaaType type) {
    constexpr u8 both = relay_bit::hook | relay_bit::shunt;
    return {.type = type,
            .off_hook_delay_ms = 100,
            .flash_ms = 500,
            .pre_dial_ms = 240,
            .break_ms = 60,
            .make_ms = 40,
            .inter_digit_ms = 750,
            .post_dial_ms = 50,
            .pre_off_hook = {both, 0, both, 0},
            .off_hook = {both, 0, relay_bit::hook, 0},
            .on_hook = {both, 0, 0, 0},
            .pulse_dialling = {both, 0, both, 0}};
}

constexpr u8 congestion_row = 2;

// clang-format off
constexpr CountryRecord base_record{
    .format = CountryRecord::full_record,
    .flags = {.pulse_allowed = 1, .tone_allowed = 1, .calling_tone = 1, .spare = {0, 1, 1},
              .caller_id = raw(CallerIdTrigger::first_ring)},
    .times = {8000, 5000, 8000},
    .voice_dtmf_levels = {10, 10},
    .filters = {1, {{{{500, 300}, {3276, -964, 3276, -14022, 28678}, {16384, -32750, 16384, -15359, 31496},
                      255, 32512, 220, 170}}}},
    .tones = {5, {tone(ToneId::dial_tone, 200, {on(400, 1200), off(600, 1100), on(100, 450), off(200, 450)}),
                  tone(ToneId::dial_tone, 1000),
                  tone(ToneId::congestion, 0, {on(220, 280), off(220, 280), on(220, 280), off(220, 280)},
                                              {on(150, 350), off(150, 350)}),
                  repeated_thrice(ToneId::busy, on(400, 600), off(400, 600)),
                  tone(ToneId::ringback, 0, {on(1400, 2400), off(3800, 4200)}, {on(1400, 2400), off(3800, 4200)})}},
    .daa = {3, {daa_row(DaaType::standard), daa_row(DaaType::silicon), daa_row(DaaType::alternate)}},
    //                     S  default min  max
    .s_registers = {13, {{{ 0,  0,     0, 255},
                          { 6,  2,     2, 255},
                          { 7, 90,     1, 255},
                          { 8,  2,     0, 255},
                          {10, 14,     1, 255},
                          {11, 90,    90,  90},
                          {30,  0,     0,  90},
                          {81, 65,    65,  65}}}},
    .rings = {1, {{{2, 2, {ringing(300, 2300), quiet(500, 5500)}, {ringing(750, 2300), quiet(500, 5500)}}}}},
    .alert_timing = {{300, 600}, 70, 2000},
    .alert_signal = {{2130, 2750}, 30, 200, 2000},
    .hook_flash = {50},
    .trailer = {5, 100, 4, 0},
};
// clang-format on

// ---- The other bases, as differences from it.

// Busy tone of 375 ms, and ringing in pairs of bursts.
constexpr CountryRecord with_double_ring(CountryRecord record) {
    constexpr std::array<RingSegment, cadence_capacity> pair{ringing(250, 600, 0), quiet(100, 350), ringing(250, 600),
                                                             quiet(1500, 3500)};
    record.tones.rows[record.tones.count] = repeated_thrice(ToneId::busy, on(300, 450), off(300, 450));
    record.tones.count = record.tones.count + 1;
    record.rings = {2, {record.rings.rows[0], {4, 4, pair, pair}}};
    record.rings.rows[0].start[0].min_ms = 750;
    return record;
}

// Pulses of two thirds break.
constexpr CountryRecord with_long_break(CountryRecord record) {
    for (DaaRow& row : record.daa.rows) {
        row.break_ms = 66;
        row.make_ms = 34;
    }
    return record;
}

// So many failed attempts at a number, then none until the listing time is over.
constexpr CountryRecord with_blacklist(CountryRecord record, int attempts, int delay_s, int listing_time_s) {
    record.flags.blacklisting = 1;
    record.blacklist = {.delay_count = attempts,
                        .listing_time_s = listing_time_s,
                        .failure_kinds = raw(CallFailure::busy) | raw(CallFailure::congestion) |
                                         raw(CallFailure::no_carrier) | raw(CallFailure::aborted)};
    std::fill_n(record.blacklist.same_number_delays_s.begin(), attempts, delay_s);
    return record;
}

constexpr u8 caller_id_options(CallerIdTrigger trigger, CallerIdFormat format) {
    return raw(format) << 4 | raw(trigger);
}

constexpr CountryRecord with_caller_id(CountryRecord record, CallerIdTrigger trigger, CallerIdFormat format) {
    record.flags.caller_id = caller_id_options(trigger, format);
    return record;
}

enum Base : u8 {
    americas,
    northern_europe,
    southern_europe,
    central_europe,
    japan,
    australia,
    china,
    malaysia,
    eastern_europe,
    singapore,
    new_zealand,
    india,
    south_africa,
    argentina,
    brazil,
    taiwan,
    base_count
};

constexpr CountryRecord design(Base base) {
    switch (base) {
    case northern_europe:
    case new_zealand:
    case south_africa:
    case malaysia:
    case india: return with_long_break(with_double_ring(base_record));
    case southern_europe: return with_long_break(base_record);
    case japan: return with_blacklist(with_long_break(base_record), 3, 1, 180);
    case australia:
    case singapore: return with_blacklist(with_long_break(with_double_ring(base_record)), 10, 2, 1800);
    case brazil:
    case taiwan: return with_caller_id(base_record, CallerIdTrigger::first_ring, CallerIdFormat::fsk_or_dtmf);
    default: return base_record;
    }
}

constexpr auto bases = [] {
    std::array<CountryRecord, base_count> made;
    for (u8 base = 0; base < base_count; ++base) made[base] = design(Base{base});
    return made;
}();

// ---- The patches.

struct Patch {
    std::array<u8, 36> bytes;

    constexpr explicit Patch(Base base) : bytes{CountryRecord::patch_record, base} {}

    // Appends a block: `words` fill a field of words, or the first of them a single byte.
    constexpr Patch set(u32 id, std::initializer_list<u16> words) const {
        Patch longer = *this;
        u8* block = &longer.bytes[patch_header_size + load_le16(&bytes[2])];
        store_le32(block, id);
        const u16 length = find_patch_entry(id).length;
        for (u16 i = 0; i < length; ++i) block[sizeof id + i] = static_cast<u8>(words.begin()[i / 2] >> 8 * (i % 2));
        store_le16(&longer.bytes[2], load_le16(&bytes[2]) + sizeof id + length);
        return longer;
    }
};

// The fields that the patches below change.
constexpr u8 flags = 1, tones = 5, rings = 9;  // sections
constexpr u8 row_count = 1, first_row = 2;     // fields of a section with rows
constexpr u8 first_start_segment = 3, first_repeat_segment = 10, shortest = 4, longest = 5;
constexpr u32 caller_id_flag = patch_id(flags, 10);
constexpr u32 congestion_pattern_count = patch_id(tones, first_row + congestion_row, 10);

constexpr Patch usa(Patch patch) {
    return patch.set(congestion_pattern_count, {2})
        .set(patch_id(rings, first_row, first_start_segment, longest), {2600})
        .set(patch_id(rings, first_row, first_repeat_segment, longest), {2600});
}

constexpr Patch caller_id(Patch patch, CallerIdTrigger trigger, CallerIdFormat format) {
    return patch.set(caller_id_flag, {caller_id_options(trigger, format)});
}

constexpr Patch reversal_then_fsk(Patch patch) {
    return caller_id(patch, CallerIdTrigger::polarity_reversal, CallerIdFormat::fsk);
}

constexpr Patch reversal_then_dtmf(Patch patch) {
    return caller_id(patch, CallerIdTrigger::polarity_reversal, CallerIdFormat::dtmf);
}

constexpr Patch dtmf_on_line_signal(Patch patch) {
    return caller_id(patch, CallerIdTrigger::line_signal, CallerIdFormat::dtmf);
}

// A second ring descriptor: a burst too short to be a ring, and 100 ms of silence after it.
constexpr Patch burst_then_fsk(Patch patch) {
    constexpr u8 row = first_row + 1, start_count = 1;
    return caller_id(patch, CallerIdTrigger::ring_burst, CallerIdFormat::fsk)
        .set(patch_id(rings, row_count), {2})
        .set(patch_id(rings, row, start_count), {RingDescriptor::burst | 2})
        .set(patch_id(rings, row, first_start_segment, longest), {299})
        .set(patch_id(rings, row, first_start_segment + 1, shortest), {100});
}

// clang-format off
constexpr Patch patches[] = {
    usa(Patch(americas)),                                      //  16 USA
    Patch(americas),                                           //  17 BHS
    Patch(americas),                                           //  18 BRB
    Patch(americas),                                           //  19 BMU
    Patch(americas),                                           //  20 BOL
    usa(Patch(americas)),                                      //  21 CAN
    Patch(americas),                                           //  22 CHL
    Patch(americas),                                           //  23 COL
    Patch(americas),                                           //  24 CRI
    Patch(americas),                                           //  25 DOM
    Patch(americas),                                           //  26 SLV
    Patch(americas),                                           //  27 ECU
    Patch(americas),                                           //  28 GMB
    Patch(americas),                                           //  29 GIB
    Patch(americas),                                           //  30 GTM
    Patch(americas),                                           //  31 HTI
    Patch(americas),                                           //  32 HND
    Patch(americas),                                           //  33 JAM
    Patch(americas),                                           //  34 KOR
    Patch(americas),                                           //  35 NIC
    Patch(americas),                                           //  36 PAN
    Patch(americas),                                           //  37 PRY
    Patch(americas),                                           //  38 PER
    Patch(americas),                                           //  39 PRI
    Patch(americas),                                           //  40 SAU
    Patch(americas),                                           //  41 SUR
    Patch(americas),                                           //  42 THA
    Patch(americas),                                           //  43 TTO
    Patch(americas),                                           //  44 ARE
    Patch(americas),                                           //  45 URY
    Patch(americas),                                           //  46 VEN
    Patch(americas),                                           //  47 VNM
    reversal_then_fsk(Patch(northern_europe)),                 //  48 GBR
    dtmf_on_line_signal(Patch(northern_europe)),               //  49 DEN
    reversal_then_dtmf(Patch(northern_europe)),                //  50 FIN
    Patch(northern_europe),                                    //  51 ISL
    Patch(northern_europe),                                    //  52 IRL
    Patch(northern_europe),                                    //  53 ISR
    Patch(northern_europe),                                    //  54 LIE
    reversal_then_dtmf(Patch(northern_europe)),                //  55 NLD
    Patch(northern_europe),                                    //  56 NOR
    reversal_then_dtmf(Patch(northern_europe)),                //  57 SWE
    burst_then_fsk(Patch(southern_europe)),                    //  58 FRA
    Patch(southern_europe),                                    //  59 BEL
    Patch(southern_europe),                                    //  60 CYP
    Patch(southern_europe),                                    //  61 EGY
    Patch(southern_europe),                                    //  62 EST
    Patch(southern_europe),                                    //  63 GUF
    Patch(southern_europe),                                    //  64 GUY
    Patch(southern_europe),                                    //  65 PAK
    Patch(southern_europe),                                    //  66 POL
    Patch(southern_europe),                                    //  67 PRT
    Patch(southern_europe),                                    //  68 ESP
    Patch(southern_europe),                                    //  69 TUR
    Patch(southern_europe),                                    //  70 ZWE
    Patch(central_europe),                                     //  71 DEU
    Patch(central_europe),                                     //  72 AUT
    Patch(central_europe),                                     //  73 CZE
    Patch(central_europe),                                     //  74 GRC
    Patch(central_europe),                                     //  75 ITA
    Patch(central_europe),                                     //  76 LUX
    Patch(central_europe),                                     //  77 CHE
    Patch(eastern_europe),                                     //  78 RUS
    Patch(eastern_europe),                                     //  79 BUL
    Patch(eastern_europe),                                     //  80 CRO
    Patch(eastern_europe),                                     //  81 HUN
    Patch(eastern_europe),                                     //  82 LAT
    Patch(eastern_europe),                                     //  83 LIT
    Patch(eastern_europe),                                     //  84 SVK
    Patch(eastern_europe),                                     //  85 SVN
    Patch(singapore),                                          //  86 HKG
    Patch(singapore),                                          //  87 SGP
    Patch(singapore),                                          //  88 IDN
    Patch(india),                                              //  89 IND
    Patch(india),                                              //  90 SRL
    Patch(argentina),                                          //  91 ARG
    Patch(argentina),                                          //  92 MEX
    Patch(brazil),                                             //  93 BRA
    Patch(brazil),                                             //  94 PHL
    Patch(japan),                                              //  95 JPN
    Patch(australia),                                          //  96 AUS
    Patch(china),                                              //  97 CHN
    Patch(malaysia),                                           //  98 MYS
    Patch(new_zealand),                                        //  99 NZL
    Patch(south_africa),                                       // 100 ZAF
    Patch(taiwan),                                             // 101 TWN
    Patch(eastern_europe),                                     // 102 UKR
    Patch(americas),                                           // 103 AAB
    Patch(americas),                                           // 104 ARU
    Patch(americas),                                           // 105 BRU
    Patch(southern_europe),                                    // 106 FPO
    Patch(americas),                                           // 107 MAC
    Patch(northern_europe),                                    // 108 NLA
    Patch(americas),                                           // 109 UVA
};
// clang-format on
static_assert(bases.size() + std::size(patches) == country_record_count);

}  // namespace

constinit CountryRecord wwh = base_record;

void cpymemwwh() { wwh = bases[americas]; }

void load_country_record(std::size_t index) {
    if (index >= country_record_count) return cpymemwwh();
    if (index < bases.size()) {
        wwh = bases[index];
        return;
    }
    const Patch& patch = patches[index - bases.size()];
    wwh = bases[patch.bytes[1]];
    wwh_patch_function(patch.bytes);
}

}  // namespace k41::controller
