#include "modem/datapump/v34/phase2/decision.h"

#include <algorithm>
#include <span>

#include "modem/common/const_math.h"
#include "modem/datapump/v34/phase2/transmitter.h"

namespace k41::pump {
namespace {

using Tones = DecBlState::Tones;

constexpr int octave = 1024;  // of Log2
constexpr int first_half = 6;

// A band in tones, and where its edges lie between those and the next ones out.
struct Band {
    int low, high, knee;
    i16 low_edge, high_edge;  // Q15
    i16 power_share;          // Q15: four over its width
    int snr_offset;
};

// clang-format off
constexpr std::array<Band, probing_bands> bands = {{
    {3, 18,  9, 10922, 10922, 8192,    0},  // 2400
    {4, 20,  9,     0, 32767, 7710,    0},
    {2, 20, 10,  5570, 28945, 6898, -198},  // 2743
    {4, 21, 10, 31129, 21736, 7282, -198},
    {2, 20, 11,  4369, 15291, 6899, -228},  // 2800
    {4, 21, 11, 29054,  7208, 7282, -228},
    {2, 22, 12,     0, 32767, 6242, -330},  // 3000
    {4, 23, 12, 21845, 21845, 6554, -330},
    {2, 22, 12, 15510,  4587, 6242, -426},  // 3200
    {3, 23, 12, 28398, 17476, 6242, -426},
    {2, 24, 13, 12124, 16711, 5699, -528},  // 3429
}};
// clang-format on

struct Curve {
    Tones power;
    i32 sum;
};

Curve DecBl_BuiltPreempCurve(int band_index, int filter) {
    const Band& band = bands[band_index];
    const bool kneed = has_preemphasis_knee(filter);
    Curve curve{};
    curve.power.fill(kneed ? 2048 : 1536);
    for (int k = kneed ? band.knee : band.low; k <= band.high + 1; ++k)
        curve.power[k] = curve.power[k - 1] + mul_q15(preemphasis_steps[band_index / 2][filter], curve.power[k - 1]);
    for (int k = band.low; k <= band.high; ++k) curve.sum += mul_q15(band.power_share, curve.power[k]);
    return curve;
}

// Both edges must lie within about 25 dB of the strongest tone.
bool edges_are_usable(const Tones& signal, const Band& band, const Curve& curve) {
    constexpr int weakest = 12800;
    const auto loss = [&](int k) { return Log2((signal[k] >> 16) * curve.power[k] * 4 / curve.sum); };
    const auto between = [&](int from, int to, i16 share) {
        return loss(from) + mul_q15(share, loss(to) - loss(from));
    };
    return between(band.high + 1, band.high, band.high_edge) < weakest &&
           between(band.low, band.low - 1, band.low_edge) < weakest;
}

// The noise as an equaliser would leave it, against the signal.
i16 DecBl_LogSNR(const DecBlState& decision, const Band& band, const Curve& curve, const Tones& shaped) {
    i32 noise = 0;
    for (int k = band.low; k <= band.high - band.low; ++k)
        noise += (decision.noise[k] >> 16 << 6) / std::max(shaped[k], 1) >> 2;
    return sat16((decision.noise_exponent - decision.signal_exponent) * octave + Log2(noise) + band.snr_offset +
                 Log2(curve.sum));
}

// Each symbol rate over 4800, Q15, rounded up: the rates that a figure gives sit at these boundaries exactly.
constexpr PerSymbolRate<i16> PHASE2_BIT_TABLE_A = {16384, 18726, 19115, 20480, 21846, 23409};

BandVerdict DecBl_SearchPreemphasis(const DecBlState& decision, int band_index) {
    const Band& band = bands[band_index];
    BandVerdict best{};
    i32 least_spread = q15_one;
    for (u8 filter = 0; filter < preemphasis_filters; ++filter) {
        const Curve curve = DecBl_BuiltPreempCurve(band_index, filter);
        Tones shaped{};
        for (int k = band.low; k <= band.high; ++k)
            shaped[k] = round_shift((decision.signal[k] >> 16) * curve.power[k], 15);

        const auto [least, most] = std::minmax_element(&shaped[band.low], &shaped[band.high + 1]);
        if (*most - *least > least_spread || !edges_are_usable(decision.signal, band, curve)) continue;
        least_spread = *most - *least;
        best.snr = DecBl_LogSNR(decision, band, curve, shaped);
        best.preemphasis = filter;
    }
    best.max_rate = DecBl_GetMaxBitRate(band_index / 2, best.snr);
    return best;
}

// Scales a block up so that its largest value has eleven bits in its high half; returns the shift. A block already
// larger is left as it is.
int BFPSC(std::span<i32> values) {
    const int shift = 26 - findMSB_32u(static_cast<u32>(std::max(std::ranges::max(values), 1)));
    if (shift < 0) return 0;
    for (i32& value : values) value <<= shift;
    return shift;
}

void DecBl_FillHoles(Tones& signal) {
    for (int k = 1; k <= probe_tones; ++k)
        if (!probe_has_tone(k)) signal[k] = signal[k - 1] / 2 + signal[k + 1] / 2;
}

// Each power is brought to the top of the word first, so that Log2 sees it with its full precision.
bool DecBl_EIA67_test(const Tones& signal) {
    constexpr int hz1950 = 13, hz3600 = 24;
    i32 at_1950 = signal[hz1950], at_3600 = signal[hz3600];
    const int shift_1950 = BFPSC(std::span(&at_1950, 1)), shift_3600 = BFPSC(std::span(&at_3600, 1));
    return ((3 * Log2(at_3600) - 3 * Log2(at_1950)) >> 9) + 6 * (shift_3600 - shift_1950) > 32;
}

// The flatter the loop, the shorter it is, and the more a digital modem's codec needs sparing.
void DecBl_p2V90PowerDrop(DecBlState& decision) {
    const Tones& t = decision.signal;
    const i64 low = i64{t[2]} + t[3] + t[4] + t[7] + t[9];
    const i64 high = i64{t[18]} + t[20] + t[21] + t[22];
    // The high band is brought to the top of the word, the low one by as much and then down by 15 bits.
    const int shift = high >= i64{1} << 27 ? 0 : 26 - findMSB_32u(static_cast<u32>(std::max<i64>(high, 1)));
    const i64 below = (low << shift) >> 15;
    const i64 ratio = below == 0 ? q15_one : (high << shift) / below;
    const int drop = decision.steep_slope ? 12 : 3 + (ratio > 1280) + (ratio > 4096) + (ratio > 20480);
    decision.v90_min_power_drop = static_cast<u8>(std::min(drop, 7));
    decision.v90_add_power_drop = static_cast<u8>(drop - decision.v90_min_power_drop);
}

// Where distortion stands above the noise, less power does better, as long as enough still arrives.
u8 DecBl_p2PowerDrop(const ChAnState& analyser, int snr) {
    const i32 distortion = analyser.l2.intermodulation - analyser.l1.intermodulation / 4;
    const int wanted = std::clamp((snr - Log2(distortion) + octave) / octave, 0, 7);
    const int gain_db = ((29675 - analyser.agc.gain) >> 11) + 6 * analyser.agc.shift;
    return static_cast<u8>(std::clamp(48 - gain_db, 0, wanted));
}

}  // namespace

u8 DecBl_GetMaxBitRate(int symbol_rate, int snr) {
    constexpr int gap_to_capacity = 5839;
    if (snr == 0) return 0;
    const int rate = mul_16_16(wrap16(snr - gap_to_capacity), PHASE2_BIT_TABLE_A[symbol_rate]) >> 9;
    return static_cast<u8>(rate < MinBitRate[symbol_rate] ? 0 : std::min(rate, MaxBitRate[symbol_rate]));
}

void DecBl_MakeDecision(const ChAnState& analyser, DecBlState& decision) {
    // A probe that was not heard says nothing of the line's slope: what an earlier one found stands.
    const bool steep_slope = decision.steep_slope;
    decision = {};
    decision.steep_slope = steep_slope;
    if (!analyser.has_signal) return;
    for (unsigned k = 0; k < decision.signal.size(); ++k) {
        decision.signal[k] = k == 0 ? 0 : analyser.l2.power[2 * k];
        decision.noise[k] = analyser.l2.power[2 * k + 1];
    }
    decision.steep_slope = DecBl_EIA67_test(decision.signal);
    DecBl_p2V90PowerDrop(decision);

    decision.signal_exponent = BFPSC(decision.signal);
    decision.noise_exponent = BFPSC(decision.noise);
    DecBl_FillHoles(decision.signal);
    for (int band = 0; band < first_half; ++band) decision.bands[band] = DecBl_SearchPreemphasis(decision, band);
}

void DecBl_MakeDecision1(const ChAnState& analyser, DecBlState& decision) {
    if (!analyser.has_signal) return;
    for (int band = first_half; band < probing_bands; ++band)
        decision.bands[band] = DecBl_SearchPreemphasis(decision, band);
    decision.power_drop = DecBl_p2PowerDrop(analyser, decision.verdict(baud_3429, false).snr);
}

}  // namespace k41::pump
