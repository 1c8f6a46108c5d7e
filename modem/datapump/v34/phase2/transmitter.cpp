#include "modem/datapump/v34/phase2/transmitter.h"

#include "modem/datapump/dsp/filter_design.h"
#include "modem/datapump/v34/arithmetic.h"
#include "modem/datapump/v34/phase2/info_frames.h"
#include "modem/datapump/v34/symbol_rate.h"

namespace k41::pump {
namespace {

constexpr int guard_hz = 1800;
constexpr i16 l1_amplitude = 28750;
constexpr i16 tone_a_amplitude = 28764;  // leaves room for the guard tone
constexpr i16 tone_b_amplitude = 30120;

// The shaping pulse, one row of taps for each sample of the symbol period. In a row, tap 0 weighs the newest symbol
// and taps 1 to 7 the symbols before it, so the pulse's peak moves from tap 4 to tap 3 within the period. Its centre
// comes 63.5 samples after its symbol's first, which puts the samples of a period symmetrically about it. Three rows
// are fixed: the first, the middle and the last of the period.
using DpskPulseRow = std::array<i16, dpsk_pulse_symbols>;
struct FixedPulseRow {
    int sample;
    DpskPulseRow taps;
};
constexpr FixedPulseRow fixed_pulse_rows[] = {
    {0, {0, 24, 132, -748, 9412, -936, 109, 23}},
    {8, {8, -26, -445, 4916, 3896, -284, -19, 5}},
    {15, {26, 112, -960, 9420, -729, 128, 21, 0}},
};
constexpr double pulse_centre_symbols = 4 - 0.5 / dpsk_symbol_samples;

constexpr double symbols_from_centre(int sample, int tap) {
    return tap + static_cast<double>(sample) / dpsk_symbol_samples - pulse_centre_symbols;
}

// The rows between the fixed ones: the root-raised-cosine pulse under a Kaiser window that best fits the three fixed
// rows (roll-off, window and width searched; least squares over their 24 taps leaves 38 units rms), at the scale that
// fits them best. The fixed rows stand as they are.
constexpr double dpsk_roll_off = 0.58;
constexpr double pulse_window_beta = 3;
constexpr double pulse_half_width_symbols = 3.5;

constexpr double designed_pulse_at(double t) {
    if (cmath::abs(t) >= pulse_half_width_symbols) return 0;
    const double x = t / pulse_half_width_symbols;
    return design::root_raised_cosine_at(t, dpsk_roll_off) *
           design::bessel_i0(pulse_window_beta * cmath::sqrt(1 - x * x)) / design::bessel_i0(pulse_window_beta);
}

constexpr auto TxCoef = [] {
    double fit = 0, power = 0;
    for (const auto& [sample, taps] : fixed_pulse_rows)
        for (int tap = 0; tap < dpsk_pulse_symbols; ++tap) {
            const double value = designed_pulse_at(symbols_from_centre(sample, tap));
            fit += value * taps[tap];
            power += value * value;
        }
    std::array<DpskPulseRow, dpsk_symbol_samples> rows{};
    for (int sample = 0; sample < dpsk_symbol_samples; ++sample)
        for (int tap = 0; tap < dpsk_pulse_symbols; ++tap)
            rows[sample][tap] = to_fixed(fit / power * designed_pulse_at(symbols_from_centre(sample, tap)), 0);
    for (const auto& [sample, taps] : fixed_pulse_rows) rows[sample] = taps;

    // The shaper holds the oldest symbol's tap first.
    PolyphasePulse<dpsk_pulse_symbols, dpsk_symbol_samples> cut{};
    for (int sample = 0; sample < dpsk_symbol_samples; ++sample)
        for (int tap = 0; tap < dpsk_pulse_symbols; ++tap)
            cut.taps[sample][dpsk_pulse_symbols - 1 - tap] = rows[sample][tap];
    return cut;
}();

// One period of the probe, 64 samples. The tones' signs keep its peak low (Table 17 of V.34).
constexpr int probe_period = phase2_sample_rate / probe_spacing_hz;
constexpr double probe_tone_amplitude = 4837;
constexpr auto ChirpTable = [] {
    constexpr char signs[] = "+-+++ + ++- ++- +-+----++";
    std::array<i16, probe_period> table{};
    for (int n = 0; n < probe_period; ++n) {
        double sum = 0;
        for (int k = 1; k <= probe_tones; ++k) {
            const double amplitude = signs[k - 1] == '+' ? probe_tone_amplitude : -probe_tone_amplitude;
            if (probe_has_tone(k)) sum += amplitude * cmath::sin(2 * cmath::pi * k * n / probe_period);
        }
        table[n] = to_fixed(sum, 0);
    }
    return table;
}();

// As though the carrier had always been there.
void tx_InitFilter(Ph2TxState& tx) { tx.shaper.fill({tx.amplitude, 0}); }

void reverse(Ph2TxState& tx) { tx.amplitude = static_cast<i16>(-tx.amplitude); }

void next_frame_bit(Ph2TxState& tx) {
    if (tx.bit >= tx.staged.size() && tx.mode != Ph2TxMode::frame) tx.bit = 0;
    if (tx.bit < info_fill_bits) {
        tx.frame = tx.staged;
        if (tx.mode == Ph2TxMode::end_repeating) tx.mode = Ph2TxMode::frame;
    }
    if (tx.bit >= tx.frame.size())
        tx.frame_sent = true;
    else if (tx.frame.peek(tx.bit++, 1))
        reverse(tx);
}

int tx_ToneGen(Ph2TxState& tx) {
    if (tx.guard_amplitude == 0) return 0;
    return mul_q15(tx.guard_amplitude, SINCOS(tx.guard_phase += phase_step(guard_hz)).sin);
}

// What each symbol period of the mode starts with: a reversal for each mark, and for each one of a frame.
void start_symbol(Ph2TxState& tx) {
    switch (tx.mode) {
    case Ph2TxMode::silence:
    case Ph2TxMode::probe:
    case Ph2TxMode::tone: return;
    case Ph2TxMode::marks: return reverse(tx);
    case Ph2TxMode::frame:
    case Ph2TxMode::repeat_frame:
    case Ph2TxMode::end_repeating: return next_frame_bit(tx);
    }
}

constexpr int carrier_gain_eighths = 11;

i16 tx_Modulator(Ph2TxState& tx) {
    const auto next_symbol = [&] {
        start_symbol(tx);
        return Iq{tx.amplitude, 0};  // on the real axis: DPSK has two points
    };
    const int shaped = tx.shaper.next(TxCoef, next_symbol).i;
    const int carrier = mul_q15(shaped, SINCOS(tx.carrier_phase += tx.carrier_step).cos);
    return sat16((tx_ToneGen(tx) + (carrier_gain_eighths * carrier >> 3)) * tx.gain >> 14);
}

i16 tx_ChirpGenerator(Ph2TxState& tx) {
    const i16 sample = mul_16_16(ChirpTable[tx.probe_sample], tx.probe_amplitude);
    tx.probe_sample = (tx.probe_sample + 1) % std::ssize(ChirpTable);
    return sample;
}

void enter(Ph2TxState& tx, Ph2TxMode mode) {
    tx.mode = mode;
    tx.frame_sent = false;
}

}  // namespace

void tx_InitTransmitter(Ph2TxState& tx, bool answering) {
    tx = {};
    tx.gain = q14_one;
    tx.carrier_step = static_cast<u16>(phase_step(answering ? tone_a_hz : tone_b_hz));
    tx.amplitude = answering ? tone_a_amplitude : tone_b_amplitude;
}

void tx_StartTone(Ph2TxState& tx) {
    if (tx.mode == Ph2TxMode::silence || tx.mode == Ph2TxMode::probe) tx_InitFilter(tx);
    enter(tx, Ph2TxMode::tone);
}

void tx_StartInfomarks(Ph2TxState& tx) {
    tx_InitFilter(tx);
    enter(tx, Ph2TxMode::marks);
}

void tx_StartL1(Ph2TxState& tx) {
    tx.probe_sample = 0;
    tx.probe_amplitude = l1_amplitude;
    tx.mode = Ph2TxMode::probe;
}

// L2 follows L1 at once, and goes on with its period.
void tx_StartL2(Ph2TxState& tx) {
    tx.probe_amplitude = l1_amplitude / 2;
    tx.mode = Ph2TxMode::probe;
}

void tx_StartInfo(Ph2TxState& tx, const ChannelBitBuffer& frame) {
    tx.staged = frame;
    tx.bit = 0;
    if (tx.mode != Ph2TxMode::marks) tx_InitFilter(tx);
    enter(tx, Ph2TxMode::frame);
}

i16 Ph2Transmitter(Ph2TxState& tx) {
    if (tx.mode == Ph2TxMode::silence) return 0;
    return tx.mode == Ph2TxMode::probe ? tx_ChirpGenerator(tx) : tx_Modulator(tx);
}

}  // namespace k41::pump
