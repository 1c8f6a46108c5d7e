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

// The spectrum is Figure 13 of V.34: a roll-off of 0.75, the pulse's peak in whole units.
constexpr double dpsk_roll_off = 0.75;
constexpr double pulse_peak = 9420;
constexpr auto TxCoef = [] {
    const auto pulse =
        design::root_raised_cosine<dpsk_pulse_symbols * dpsk_symbol_samples>(dpsk_symbol_samples, dpsk_roll_off);
    return polyphase<dpsk_pulse_symbols, dpsk_symbol_samples>(
        design::quantised(design::scaled(pulse, pulse_peak / pulse[pulse.size() / 2]), 0));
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
