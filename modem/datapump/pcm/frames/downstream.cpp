#include "modem/datapump/pcm/frames/downstream.h"

#include <algorithm>
#include <bit>

namespace k41::pump {
namespace {

// By its number in the Recommendation, which counts the sync and the start bits.
constexpr bool frame_bit(std::span<const u16> words, int number) {
    return words[number / 17 - 1] >> (number % 17 - 1) & 1;
}
constexpr int type_bit = 18, silence_bit = 32, acknowledge_bit = 33, jp_bit = 47;

// A CPd taken apart, but not yet believed. Sections that it leaves out stay empty.
struct CpdView {
    bool has_moduli = false, has_filters = false, has_constellations = false;
    int rate_code = 0, trellis_code = 0;
    bool extend_e2u = false;
    u16 gain_word = 0;
    std::array<u8, upstream_frame_symbols> moduli{};
    std::array<std::span<const u16>, UpstreamParameters::filter_count> filters;
    PerSlot<u8> selectors{};
    PerSlot<std::span<const u16>> constellations;
    int word_count = 0;  // 0 when a length is out of range
};

template <std::size_t N>
bool read_tables(WordReader& fields, std::array<std::span<const u16>, N>& tables, int length_bits, int padding,
                 int longest) {
    std::array<int, N> lengths;
    for (int& length : lengths) {
        length = fields.get(length_bits);
        fields.skip(padding);
    }
    for (std::size_t i = 0; i < N; ++i) tables[i] = fields.get_words(lengths[i]);
    return std::ranges::max(lengths) <= longest;
}

// On the first words of a message, the lengths not yet received read as 0, so the count is a lower bound.
CpdView view_cpd(std::span<const u16> words) {
    CpdView cpd;
    WordReader fields(words);
    fields.skip(1);
    cpd.has_moduli = fields.get(1);
    cpd.has_filters = fields.get(1);
    cpd.has_constellations = fields.get(1);
    cpd.rate_code = fields.get(5);
    cpd.trellis_code = fields.get(2);
    cpd.extend_e2u = fields.get(1);
    fields.skip(4);
    cpd.gain_word = static_cast<u16>(fields.get(16));

    if (cpd.has_moduli)
        for (u8& modulus : cpd.moduli) modulus = static_cast<u8>(fields.get(8));
    if (cpd.has_filters && !read_tables(fields, cpd.filters, 9, 7, UpstreamParameters::most_taps)) return cpd;
    if (cpd.has_constellations) {
        for (u8& selector : cpd.selectors) selector = static_cast<u8>(fields.get(4));
        fields.skip(8);
        if (!read_tables(fields, cpd.constellations, 8, 0, ucode_count)) return cpd;
    }
    cpd.word_count = fields.words_read();
    return cpd;
}

bool usable(const CpdView& cpd, const UpstreamParameters& present) {
    const auto selects_points = [&](u8 selector) {
        return selector < frame_slots && (cpd.has_constellations ? !cpd.constellations[selector].empty()
                                                                 : present.constellations[selector].size > 0);
    };
    return cpd.rate_code <= UpstreamParameters::highest_rate_code &&
           cpd.trellis_code <= UpstreamParameters::highest_trellis_code &&
           std::ranges::min(cpd.has_moduli ? cpd.moduli : present.moduli) > 0 &&
           std::ranges::all_of(cpd.has_constellations ? cpd.selectors : present.selectors, selects_points);
}

}  // namespace

constexpr MessageFormat j_format{[](std::span<const u16>) { return 2; }, [](std::span<const u16>) { return 4; }};
constexpr MessageFormat mp_format{[](std::span<const u16> words) { return frame_bit(words, type_bit) ? 9 : 3; },
                                  [](std::span<const u16>) { return 1; }};
// SUVd is 53 bits, two of them after its CRC; CPd has one.
constexpr MessageFormat phase4_format{
    [](std::span<const u16> words) { return is_suvd(words) ? 1 : view_cpd(words).word_count; },
    [](std::span<const u16> words) { return is_suvd(words) ? 2 : 1; }};

JdFields v90ParseJd(std::span<const u16> words) {
    WordReader fields(words);
    JdFields jd;
    jd.rate_mask = fields.get(16);
    jd.rate_mask |= fields.get(6) << 16;
    fields.skip(6);
    jd.sixteen_points = fields.get(1);
    jd.sixteen_points_in_renegotiation = fields.get(1);
    jd.look_ahead = fields.get(2);
    return jd;
}

bool is_jp(std::span<const u16> words) { return frame_bit(words, jp_bit); }

JpFields v92ParseJp(std::span<const u16> words) {
    return {words[0], frame_bit(words, jp_bit + 1), frame_bit(words, jp_bit + 2)};
}

DigitalMp v90ParseMP(std::span<const u16> words) {
    WordReader fields(words);
    DigitalMp mp;
    mp.has_precoder = fields.get(1);
    fields.skip(5);
    mp.highest_rate = fields.get(4);
    fields.skip(1);
    mp.trellis_states = 16 << fields.get(2);
    mp.nonlinear = fields.get(1);
    mp.expanded = fields.get(1);
    mp.acknowledge = fields.get(1);
    fields.skip(1);
    mp.rate_mask = static_cast<u16>(fields.get(14));
    fields.skip(1);
    if (mp.has_precoder)
        for (Vek16sc& tap : mp.precoder) tap = {static_cast<i16>(fields.get(16)), static_cast<i16>(fields.get(16))};
    return mp;
}

int v90SetTxRate(u16 rate_mask, int highest) {
    constexpr int lowest = 2, highest_at_3200_baud = 13;
    const int choices = std::min(highest, highest_at_3200_baud) - lowest + 1;
    const unsigned allowed = choices > 0 ? rate_mask & ((1u << choices) - 1) : 0;
    return allowed ? static_cast<int>(std::bit_width(allowed)) - 1 + lowest : 0;
}

bool is_suvd(std::span<const u16> words) { return frame_bit(words, type_bit); }
bool acknowledges(std::span<const u16> suvd_or_cpd) { return frame_bit(suvd_or_cpd, acknowledge_bit); }
bool wants_silence(std::span<const u16> suvd) { return frame_bit(suvd, silence_bit); }

bool parseCPd(std::span<const u16> words, UpstreamParameters& parameters) {
    const CpdView cpd = view_cpd(words);
    if (cpd.word_count != std::ssize(words) || !usable(cpd, parameters)) return false;

    parameters.rate_code = cpd.rate_code;
    parameters.trellis_states = 16 << cpd.trellis_code;
    parameters.extend_e2u = cpd.extend_e2u;
    parameters.gain_word = cpd.gain_word;
    if (cpd.has_moduli) parameters.moduli = cpd.moduli;
    if (cpd.has_filters)
        for (std::size_t i = 0; i < cpd.filters.size(); ++i) parameters.filters[i].assign(cpd.filters[i]);
    if (cpd.has_constellations) {
        parameters.selectors = cpd.selectors;
        for (int i = 0; i < frame_slots; ++i) parameters.constellations[i].assign(cpd.constellations[i]);
    }
    return true;
}

}  // namespace k41::pump
