#include "modem/datapump/v34/tx/modulator.h"

#include <algorithm>

#include "modem/common/const_math.h"

namespace k41::pump {
namespace {

using cmath::pi;

// The pulse in polyphase form: its third phase is its first reversed, and its second is symmetric.
constexpr i16 BBF_TX_SUB_0_2[] = {-33,   -23,   43,   -43,  -3,  134,  -462, 1619,
                                  10849, -1838, 1062, -714, 488, -324, 203,  -118};
constexpr i16 BBF_TX_HALF_SUB_1[] = {-95, 138, -236, 396, -665, 1134, -2153, 6898};
constexpr int phase_taps = v34_pulse_taps / v34_samples_per_symbol;
constexpr int shaping_shift = 14;
constexpr int gain_shift = 13;

constexpr CarrierTable carrier(int turns, int period, double start = 0) {
    CarrierTable table{{}, period};
    for (int i = 0; i < period; ++i) {
        const double angle = start + 2 * pi * turns * i / period;
        table.points[i] = {q15(cmath::cos(angle)), q15(cmath::sin(angle))};
    }
    return table;
}

// So many turns in so many samples, for the low and the high carrier (Table 2 of V.34).
// clang-format off
constexpr CarrierTable CosSinParGOOD[][2] = {
    {carrier(2, 9),  carrier(1, 4)},          // 2400: 1600 and 1800 Hz
    {carrier(1, 5),  carrier(2, 9)},          // 2743: 1646 and 1829 Hz
    {carrier(1, 5),  carrier(2, 9)},          // 2800: 1680 and 1867 Hz
    {carrier(1, 5),  carrier(2, 9)},          // 3000: 1800 and 2000 Hz
    {carrier(4, 21), carrier(1, 5)},          // 3200: 1829 and 1920 Hz
    {carrier(4, 21), carrier(4, 21)},         // 3429: 1959 Hz
    {carrier(1, 6),  carrier(1, 3, pi / 4)},  // the control channel: 1200 and 2400 Hz
};
// clang-format on

// The tilt of a filter: the real response a + b sin w + c cos w that has the filter's gain at the carrier and at the
// band's two edges, at unit power over the band. The knee of the second family is taken to lie at the carrier.
struct PreemphasisTilt {
    double a, b, c;

    constexpr double at(double w) const { return a + b * cmath::sin(w) + c * cmath::cos(w); }
};

constexpr double band_edge = pi / v34_samples_per_symbol;

constexpr PreemphasisTilt tilt_of(int filter) {
    const double high = cmath::from_db(preemphasis_slope_db(filter) / 2);
    const double low = has_preemphasis_knee(filter) ? 1 : 1 / high;
    const double b = (high - low) / 2 / cmath::sin(band_edge);
    const double c = (1 - (high + low) / 2) / (1 - cmath::cos(band_edge));
    PreemphasisTilt tilt{1 - c, b, c};

    constexpr int points = 32;
    double power = 0;
    for (int i = 0; i < points; ++i) {
        const double gain = tilt.at(band_edge * ((2 * i + 1.0) / points - 1));
        power += gain * gain / points;
    }
    const double unit = 1 / cmath::sqrt(power);
    return {tilt.a * unit, tilt.b * unit, tilt.c * unit};
}

// The first filter's taps are fixed: a tilt of 2 dB across the band, its group delay two samples.
constexpr PreemphasisTaps first_preemphasis = {
    {{-2926, 552}, {9534, -4267}, {17680, 4625}, {13207, -3564}, {-6810, 4009}, {1515, -1501}}};

// Each other filter is the first with its tilt exchanged for its own: the first's response times the ratio of the
// two tilts, cut back to six taps by least squares over the whole circle, which gives the first filter back unchanged
// and keeps its delay and its ripple.
constexpr PreemphasisTaps design_preemphasis(int filter) {
    constexpr int points = 96;
    const PreemphasisTilt own = tilt_of(filter), first = tilt_of(1);
    PreemphasisTaps taps{};
    for (int k = 0; k < preemphasis_taps; ++k) {
        double re = 0, im = 0;
        for (int m = 0; m < points; ++m) {
            const double w = 2 * pi * m / points;
            double first_re = 0, first_im = 0;  // the first filter's response at w
            for (int n = 0; n < preemphasis_taps; ++n) {
                first_re += first_preemphasis[n].re * cmath::cos(w * n) + first_preemphasis[n].im * cmath::sin(w * n);
                first_im += first_preemphasis[n].im * cmath::cos(w * n) - first_preemphasis[n].re * cmath::sin(w * n);
            }
            const double ratio = own.at(w) / first.at(w) / points;
            re += ratio * (first_re * cmath::cos(w * k) - first_im * cmath::sin(w * k));
            im += ratio * (first_im * cmath::cos(w * k) + first_re * cmath::sin(w * k));
        }
        taps[k] = {to_fixed<i32>(re, 0), to_fixed<i32>(im, 0)};
    }
    return taps;
}

constexpr auto gains = [] {
    std::array<i16, 41> table{};
    for (unsigned db = 0; db < table.size(); ++db) table[db] = q15(cmath::from_db(-(db + 0.55)));
    return table;
}();

}  // namespace

constexpr std::array<i32, v34_pulse_taps> BBFTAPS = [] {
    std::array<i32, v34_pulse_taps> taps{};
    for (int k = 0; k < phase_taps; ++k) {
        taps[3 * k] = taps[v34_pulse_taps - 1 - 3 * k] = BBF_TX_SUB_0_2[k];
        taps[3 * k + 1] = BBF_TX_HALF_SUB_1[std::min(k, phase_taps - 1 - k)];
    }
    return taps;
}();

constexpr std::array<PreemphasisTaps, preemphasis_filters> PREMP_COEF = [] {
    std::array<PreemphasisTaps, preemphasis_filters> table{};
    table[0][0] = {q15_one, 0};
    table[1] = first_preemphasis;
    for (int filter = 2; filter < preemphasis_filters; ++filter) table[filter] = design_preemphasis(filter);
    return table;
}();

CarrierOscillator carrier_of(int symbol_rate, bool high_carrier) {
    return {&CosSinParGOOD[symbol_rate][high_carrier], 0};
}

i16 pd_table(int db) { return gains[std::clamp<int>(db, 0, gains.size() - 1)]; }

void InitTransmitter1(int preemphasis, int symbol_rate, bool high_carrier, V34TxModulator& modulator) {
    for (int phase = 0; phase < v34_samples_per_symbol; ++phase) {
        std::array<i32, phase_taps> taps{};
        for (int k = 0; k < phase_taps; ++k) taps[k] = BBFTAPS[v34_samples_per_symbol * k + phase];
        modulator.shaping[phase].load(taps);
    }
    modulator.preemphasis.load(PREMP_COEF[preemphasis]);
    modulator.carrier = carrier_of(symbol_rate, high_carrier);
}

void Transmitter1(const BlockSymbols& symbols, V34TxModulator& modulator, V34Block& out) {
    std::array<PackedCplx16, v34_block_samples> baseband;
    const auto shape = [&](i16 PackedCplx16::*part, RealFir FirPair::*filter) {
        std::array<i16, v34_block_symbols> in, shaped;
        for (int n = 0; n < v34_block_symbols; ++n) in[n] = symbols[n].*part;
        for (int phase = 0; phase < v34_samples_per_symbol; ++phase) {
            (modulator.shaping[phase].*filter).run(in, shaped, shaping_shift);
            for (int n = 0; n < v34_block_symbols; ++n) baseband[v34_samples_per_symbol * n + phase].*part = shaped[n];
        }
    };
    shape(&PackedCplx16::re, &FirPair::re);
    shape(&PackedCplx16::im, &FirPair::im);
    modulator.preemphasis.run(baseband);

    for (int i = 0; i < v34_block_samples; ++i) {
        const PackedCplx16 carrier = modulator.carrier.next();
        if (i % v34_samples_per_symbol == 0)
            CMNSetEchoBuferSampl(modulator.echo, symbols[i / v34_samples_per_symbol], carrier);
        out[i] = sat16(round_shift(i64{product(baseband[i], carrier).re} * modulator.gain, 15 + gain_shift));
    }
}

}  // namespace k41::pump
