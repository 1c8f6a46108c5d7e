#include "modem/datapump/fax/scheme.h"

#include "modem/datapump/dsp/filter_design.h"

namespace k41::pump::fax {
namespace {

constexpr ShapingFilter pulse(int samples_per_symbol, double excess_bandwidth, double peak) {
    const auto taps = design::root_raised_cosine<filter_length>(samples_per_symbol, excess_bandwidth);
    return design::quantised(design::scaled(taps, peak / taps[filter_length / 2]));
}

constexpr ShapingFilter coef9600 = pulse(4, 0.25, 1 / 4.0);
constexpr ShapingFilter coef4800 = pulse(6, 0.5, 1 / 8.0);
constexpr ShapingFilter coef2400 = pulse(8, 0.5, 1 / 8.0);

constexpr FoldingPairs folding(const ShapingFilter& taps) {
    constexpr int lead = folded_length - filter_length - 2;
    const auto tap = [&](int k) { return k >= 0 && k < filter_length ? taps[k] : i16{0}; };
    FoldingPairs pairs{};
    for (int k = 0; k < folded_length; ++k) {
        pairs.older[2 * k] = tap(k - lead);
        pairs.older[2 * k + 1] = tap(k - lead - 1);
        pairs.newest[2 * k] = tap(k - lead - 2);
        pairs.newest[2 * k + 1] = 1;
    }
    return pairs;
}

constexpr FoldingPairs matched9600 = folding(coef9600), matched4800 = folding(coef4800),
                       matched2400 = folding(coef2400);

constexpr Iq ABCD_Tbl29_48[] = {{-51, 0}, {0, -51}, {51, 0}, {0, 51}};
constexpr Iq ABCD_Tbl29_72[] = {{-66, 0}, {22, -22}, {66, 0}, {-22, 22}};
constexpr Iq ABCD_Tbl29_96[] = {{-42, 0}, {42, -42}, {42, 0}, {-42, 42}};
constexpr auto ABCD_Tbl_17 = all_round({{-6, -2}}, 8);

constexpr Carrier carrier_at(double hz) {
    Carrier carrier;
    for (int n = 0; n < legacy_block; ++n) {
        const double angle = n * design::angle(hz, legacy_rate);
        carrier[n] = {q15(cmath::cos(angle)), q15(cmath::sin(angle))};
    }
    return carrier;
}

constexpr Carrier hz1700 = carrier_at(1700), hz1800 = carrier_at(1800);

constexpr DownMixer mixer_of(const Carrier& carrier) {
    DownMixer mixer;
    const auto split = [](auto& rail, int n, i32 value) {
        rail[2 * n] = static_cast<i16>(value >> 1);
        rail[2 * n + 1] = static_cast<i16>(value - (value >> 1));
    };
    for (int n = 0; n < legacy_block; ++n) {
        split(mixer.cosine, n, carrier[n].i);
        split(mixer.minus_sine, n, -carrier[n].q);
    }
    return mixer;
}

constexpr DownMixer mix1700 = mixer_of(hz1700), mix1800 = mixer_of(hz1800);

// clang-format off
constexpr Scheme v27_2400  {Family::v27ter, 2, 8, hz1800, mix1800, 439, coef2400, matched2400, V27QamTbl_24, {}};
constexpr Scheme v27_4800  {Family::v27ter, 3, 6, hz1800, mix1800, 439, coef4800, matched4800, V27QamTbl_48, {}};
constexpr Scheme v29_4800  {Family::v29,    2, 4, hz1700, mix1700, 165, coef9600, matched9600, V29QamTbl_48, ABCD_Tbl29_48};
constexpr Scheme v29_7200  {Family::v29,    3, 4, hz1700, mix1700, 165, coef9600, matched9600, V29QamTbl_72, ABCD_Tbl29_72};
constexpr Scheme v29_9600  {Family::v29,    4, 4, hz1700, mix1700, 165, coef9600, matched9600, V29QamTbl_96, ABCD_Tbl29_96};
constexpr Scheme v17_7200  {Family::v17,    3, 4, hz1800, mix1800, 165, coef9600, matched9600, {},           ABCD_Tbl_17};
constexpr Scheme v17_9600  {Family::v17,    4, 4, hz1800, mix1800, 165, coef9600, matched9600, {},           ABCD_Tbl_17};
constexpr Scheme v17_12000 {Family::v17,    5, 4, hz1800, mix1800, 165, coef9600, matched9600, {},           ABCD_Tbl_17};
constexpr Scheme v17_14400 {Family::v17,    6, 4, hz1800, mix1800, 165, coef9600, matched9600, {},           ABCD_Tbl_17};
// clang-format on

}  // namespace

const Scheme& scheme_of(FaxModulation modulation, RateCode rate) {
    using enum RateCode;
    switch (modulation) {
    case FaxModulation::v27ter: return rate == bps2400 ? v27_2400 : v27_4800;
    case FaxModulation::v29: return rate == bps4800 ? v29_4800 : rate == bps7200 ? v29_7200 : v29_9600;
    default:
        switch (rate) {
        case bps4800:  // V.17 has no 4800 bit/s
        case bps7200: return v17_7200;
        case bps9600: return v17_9600;
        case bps12000: return v17_12000;
        default: return v17_14400;
        }
    }
}

}  // namespace k41::pump::fax
