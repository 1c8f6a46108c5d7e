// The coding of capabilities, and the choice of the best that two stations share.
#include "modem/controller/fax/capabilities.h"

#include <algorithm>

namespace k41::controller {
namespace {

// T.30 table 2.
namespace bit {
// Each number is the lowest bit of its field, counted from 1. The rate takes four bits, width and
// length two each, and scan time three; none of them crosses an octet, which get() and set() rely
// on.
constexpr int document = 9, receiver = 10, rate = 11, fine = 15, two_dimensional = 16, width = 17, length = 19;
constexpr int scan_time = 21, uncompressed = 26, error_correction = 27, small_frames = 28, t6 = 31;
constexpr int narrow_widths = 33, width_1216 = 34, width_864 = 35, file_transfer = 53;
}  // namespace bit

constexpr u8 extend_bit = 0x80;  // of the third octet and each after it: another follows
constexpr u8 basic_size = 3;
// Values up to widest go into the two-bit width field as they are; the two narrow ones have bits
// of their own.
constexpr u8 widest = 2, width_1216 = 3, width_864 = 4;  // values of WD

// clang-format off
constexpr FaxRateInfo rates[] = {
    // BR  DCS  page  check  errors
    {  0,   0,   24,   24,    0},  // V.27ter
    {  1,   2,   48,   48,    0},
    {  2,   3,   72,   72,    6},  // V.29
    {  3,   1,   96,   96,   12},
    {  4,   6,  121,  121,   18},  // V.33
    {  5,   4,  145,  145,   22},
    {  2,  11,   74,   73,    6},  // V.17: pages have the short training
    {  3,   9,   98,   97,   12},
    {  4,  10,  122,  121,   18},
    {  5,   8,  146,  145,   22},
};

// The modulations that a DIS can offer, and the rate to use with each for every BR of our own.
struct ModulationOffer {
    u8 dis_code;
    u8 BR;
    // Indexed by our own BR, 0 to 5.
    std::array<FaxRate, 6> rate_for;
};

using enum FaxRate;
// The first entry must stay the slowest, since modulations_in() falls back on it for an unlisted
// code.
constexpr ModulationOffer modulation_offers[] = {
    { 0, 0, {v27_2400, v27_2400, v27_2400, v27_2400, v27_2400,  v27_2400}},
    { 2, 1, {v27_2400, v27_4800, v27_4800, v27_4800, v27_4800,  v27_4800}},
    { 1, 3, {v27_2400, v27_2400, v29_7200, v29_9600, v29_9600,  v29_9600}},
    { 3, 3, {v27_2400, v27_4800, v29_7200, v29_9600, v29_9600,  v29_9600}},
    { 7, 5, {v27_2400, v27_4800, v29_7200, v29_9600, v33_12000, v33_14400}},
    {11, 5, {v27_2400, v27_4800, v29_7200, v29_9600, v17_12000, v17_14400}},
};
// Indexed by BR. Each code's top rate is at most our own: BR 4 announces code 3, which ends at
// 9600, because code 11 would invite 14400.
constexpr u8 fax2_generate_DIS_BR_table[] = {0, 2, 2, 3, 3, 11};

// By ST: its code in bits 21 to 23, and the time at normal and at fine resolution.
struct ScanTime {
    u8 code;
    std::array<u8, 2> ms;
};
// The eight codes cover every value of three bits, so scan_time_in() cannot miss. Neither time
// falls as ST rises, so the greater of two ST satisfies both stations at either resolution.
constexpr std::array<ScanTime, 8> scan_times = {{
    {7, {0, 0}}, {1, {5, 5}}, {6, {10, 5}}, {2, {10, 10}}, {3, {20, 10}}, {0, {20, 20}}, {5, {40, 20}}, {4, {40, 40}},
}};
// clang-format on

const ModulationOffer& modulations_in(const CapabilityField& remote) {
    const auto* const offer =
        std::ranges::find(modulation_offers, remote.get(bit::rate, 4), &ModulationOffer::dis_code);
    return offer != std::end(modulation_offers) ? *offer : modulation_offers[0];
}

u8 scan_time_in(const CapabilityField& field) {
    return std::ranges::find(scan_times, field.get(bit::scan_time, 3), &ScanTime::code) - scan_times.begin();
}

// A DCS states one time, whatever the resolution.
u8 dcs_scan_code(const T30Parameters& agreed) {
    // ST 2 at fine resolution gives 5 ms, found again as {5, 5}, code 1; at normal it gives 10 ms,
    // code 2. Each time in the table also has an entry with equal halves, so the search succeeds.
    const u8 ms = scan_times[agreed.ST].ms[agreed.VR];
    return std::ranges::find(scan_times, std::array{ms, ms}, &ScanTime::ms)->code;
}

// Expects a fresh field, as set() can only add bits. The 1216 bit is left to the callers, because
// a DIS and a DCS set it by different rules.
void set_page_format(CapabilityField& field, const T30Parameters& format) {
    field.set(bit::fine, format.VR);
    field.set(bit::two_dimensional, format.DF != FaxCoding::one_dimensional);
    field.set(bit::width, format.WD <= widest ? format.WD : 0);
    field.set(bit::length, format.LN);
    // The codings are ordered, so an offer of T.6 also announces uncompressed and two-dimensional
    // coding.
    field.set(bit::uncompressed, format.DF >= FaxCoding::uncompressed);
    field.set(bit::error_correction, format.EC != 0);
    field.set(bit::t6, format.EC && format.DF == FaxCoding::t6);
    field.set(bit::narrow_widths, format.WD > widest);
    field.set(bit::width_864, format.WD == width_864);
    field.set(bit::file_transfer, format.EC && format.BF);
}

// A width code of 3 is invalid; in a DIS it is to be read as 2.
T30Parameters page_format_in(const CapabilityField& field, u8 width_for_invalid) {
    T30Parameters format;
    format.VR = field.get(bit::fine);
    format.WD = field.get(bit::width, 2) <= widest ? field.get(bit::width, 2) : width_for_invalid;
    if (field.get(bit::narrow_widths) && field.get(bit::width_1216)) format.WD = width_1216;
    // Must follow the 1216 test: a station that offers 864 sets both bits, and the narrower width
    // has to win.
    if (field.get(bit::narrow_widths) && field.get(bit::width_864)) format.WD = width_864;
    // The unused length code 3 becomes 0, A4.
    format.LN = field.get(bit::length, 2) % 3;
    if (field.get(bit::two_dimensional)) format.DF = FaxCoding::two_dimensional;
    if (field.get(bit::uncompressed)) format.DF = FaxCoding::uncompressed;
    if (field.get(bit::t6)) format.DF = FaxCoding::t6;
    format.EC = field.get(bit::error_correction);
    format.BF = field.get(bit::file_transfer);
    format.ST = scan_time_in(field);
    return format;
}

// Tests the remote's bits one by one, because its translated DF keeps only the best. If it offers
// T.6 and two-dimensional but not uncompressed, and ours is uncompressed, the result is
// two_dimensional; a plain minimum would pick a coding it lacks.
FaxCoding common_coding(const CapabilityField& remote, FaxCoding ours, bool error_correction) {
    using enum FaxCoding;
    if (ours == t6 && error_correction && remote.get(bit::t6)) return t6;
    if (ours >= uncompressed && remote.get(bit::uncompressed)) return uncompressed;
    return ours != one_dimensional && remote.get(bit::two_dimensional) ? two_dimensional : one_dimensional;
}

u8 common_width(const CapabilityField& remote, u8 ours) {
    if (remote.get(bit::narrow_widths) && remote.get(bit::width_864) && ours == width_864) return width_864;
    // Ours may be 864 here, which includes 1216.
    if (remote.get(bit::narrow_widths) && remote.get(bit::width_1216) && ours > widest) return width_1216;
    // The cap matters when the remote sends the invalid code 3 and ours is 4: the minimum would be
    // 3, which means 1216.
    return std::min({remote.get(bit::width, 2), ours, widest});
}

}  // namespace

const FaxRateInfo& fax_rate(FaxRate rate) { return rates[raw(rate)]; }

void T30Agreement::set_rate(FaxRate new_rate) {
    rate = new_rate;
    BR = fax_rate(rate).BR;
}

bool T30Agreement::step_down(u8 minimum_BR) {
    if (BR <= minimum_BR) return false;
    // One step lowers BR by exactly one. The enumerator before v17_7200 is v33_14400, hence the
    // exception. BR 0 never gets here, so the subtraction cannot go below the first rate.
    set_rate(rate == v17_7200 ? v27_4800 : static_cast<FaxRate>(raw(rate) - 1));
    return true;
}

u16 T30Agreement::pixels_per_line() const {
    constexpr u16 fax2_scan_length_table[] = {1728, 2048, 2432, 1216, 864};
    return fax2_scan_length_table[WD];
}

// The time for normal resolution serves both.
u16 T30Agreement::minimum_line_bytes() const {
    // Rounds up, so that a line is never too short: 5 ms at 2400 is 300 * 5 = 1500, which gives 2
    // bytes, not 1.
    return (fax_rate(rate).bytes_per_second() * scan_times[ST].ms[0] + 999) / 1000;
}

// Starts from size 0 instead of the default 3, so a short field keeps its true length, while
// octets that did not come stay zero. The extend bit counts only from the third octet on, and
// anything past the seventh is dropped.
CapabilityField::CapabilityField(std::span<const u8> received) : size_(0) {
    for (u8 octet : received) {
        octets_[size_++] = octet;
        if (size_ == octets_.size() || (size_ >= basic_size && !(octet & extend_bit))) break;
    }
}

u8 CapabilityField::get(int first_bit, int count) const {
    // The lowest-numbered bit is the least significant: the rate, from bit 11, is octet 1 shifted
    // right by 2 and masked with 15.
    return octets_[(first_bit - 1) / 8] >> (first_bit - 1) % 8 & ((1 << count) - 1);
}

void CapabilityField::set(int first_bit, u8 value) {
    const int octet = (first_bit - 1) / 8;
    octets_[octet] |= value << (first_bit - 1) % 8;
    // Setting bit 31 in a field of 3 octets marks the third as extended and makes the size 4. A
    // zero value never lengthens the field.
    for (; value != 0 && size_ <= octet; ++size_) octets_[size_ - 1] |= extend_bit;
}

CapabilityField fax2_generate_DIS_DTC(const T30Parameters& offer, StationRoles roles) {
    CapabilityField field;
    field.set(bit::document, roles.has_document);
    field.set(bit::receiver, roles.can_receive);
    field.set(bit::rate, fax2_generate_DIS_BR_table[offer.BR]);
    field.set(bit::scan_time, scan_times[offer.ST].code);
    set_page_format(field, offer);
    // A station capable of 864 announces 1216 as well, whereas a DCS names just the one width
    // chosen.
    field.set(bit::width_1216, offer.WD >= width_1216);
    return field;
}

CapabilityField fax2_generate_DCS(const T30Agreement& agreed) {
    CapabilityField field;
    field.set(bit::receiver, true);
    field.set(bit::rate, fax_rate(agreed.rate).dcs_code);
    field.set(bit::scan_time, dcs_scan_code(agreed));
    set_page_format(field, agreed);
    field.set(bit::small_frames, agreed.small_frames);
    field.set(bit::width_1216, agreed.WD == width_1216);
    return field;
}

T30Parameters fax2_translate_DIS_DTC(const CapabilityField& remote) {
    T30Parameters capabilities = page_format_in(remote, widest);
    capabilities.BR = modulations_in(remote).BR;
    return capabilities;
}

bool offers_document(const CapabilityField& remote) { return remote.get(bit::document); }

T30Agreement fax2_accept_DIS_DTC(const CapabilityField& remote, const T30Parameters& offer) {
    const T30Parameters theirs = fax2_translate_DIS_DTC(remote);
    T30Agreement agreed;
    agreed.set_rate(modulations_in(remote).rate_for[offer.BR]);
    agreed.VR = theirs.VR && offer.VR;
    agreed.WD = common_width(remote, offer.WD);
    agreed.LN = std::min(theirs.LN, offer.LN);
    agreed.EC = theirs.EC && offer.EC;
    // Needs the agreed EC from the line before, since T.6 is possible only with error correction.
    agreed.DF = common_coding(remote, offer.DF, agreed.EC);
    agreed.BF = agreed.EC && theirs.BF && offer.BF;
    // Error correction needs no fill, so the minimum time drops to 0.
    agreed.ST = agreed.EC ? 0 : std::max(theirs.ST, offer.ST);
    return agreed;
}

T30Agreement fax2_accept_DCS(const CapabilityField& command) {
    // ST 2, 4 and 6 differ by resolution; they are replaced by 40 ms, which is at least as long as
    // any of their times.
    constexpr u8 longest_scan_time = 7;
    T30Agreement agreed{page_format_in(command, 0)};
    agreed.set_rate(rate_in_dcs(command.octets()).value_or(v27_2400));
    agreed.small_frames = command.get(bit::small_frames);
    // The codes that depend on the resolution belong in a DIS only.
    if (scan_times[agreed.ST].ms[0] != scan_times[agreed.ST].ms[1]) agreed.ST = longest_scan_time;
    return agreed;
}

std::optional<FaxRate> rate_in_dcs(std::span<const u8> information) {
    // An empty field reads as code 0 and so yields v27_2400; only a code absent from the table,
    // such as 7, yields nullopt.
    const auto* const rate =
        std::ranges::find(rates, CapabilityField(information).get(bit::rate, 4), &FaxRateInfo::dcs_code);
    if (rate == std::end(rates)) return std::nullopt;
    // The position in rates is the enumerator's value, so table and enum must keep the same order.
    return static_cast<FaxRate>(rate - rates);
}

}  // namespace k41::controller
