#include "modem/datapump/v34/hdx/control_channel.h"

#include <algorithm>

#include "modem/datapump/v34/coding/constellation.h"
#include "modem/datapump/v34/rx/fast_equaliser.h"

namespace k41::pump {
namespace {

constexpr int samples_per_tick = control_symbol_samples / v34_samples_per_symbol;
constexpr int main_tap = 6;
constexpr i16 guard_amplitude = 4095;
constexpr int gain_shift = 11;

// A symmetric filter from its first half and centre.
template <std::size_t Size, std::size_t Half>
constexpr std::array<i32, Size> mirrored(const i32 (&half)[Half]) {
    std::array<i32, Size> taps{};
    for (std::size_t i = 0; i < Size; ++i) taps[i] = half[i < Half ? i : 2 * (Half - 1) - i];
    return taps;
}

// The pulse, and its matched filter.
constexpr auto HDXBBFTaps =
    mirrored<v34_pulse_taps>({-84,  -35,  40,   131,  222, 290, 315,  278,  172,  0,    -219, -452, -654,
                              -775, -769, -598, -245, 287, 965, 1737, 2529, 3260, 3851, 4236, 4369});

// These keep this end's own band out of the receiver. One is the other, turned about 1800 Hz.
constexpr auto HDXInput2400 =
    mirrored<control_input_taps>({2,   3, -10,  0,   25,  -19,  -37,  61,   24,   -121,  40,   170,  -174,   -152,
                                  360, 0, -535, 335, 574, -854, -312, 1488, -485, -2108, 2365, 2563, -10032, 13653});
constexpr auto HDXInput1200 = [] {
    auto taps = HDXInput2400;
    for (int i = 0; i < control_input_taps; i += 2) taps[i] = -taps[i];
    return taps;
}();

PackedCplx16 pph_at_line_level(int n) { return NonlinearEncoder(training_scale(true), pph_symbol(n)); }

PackedCplx16 sh_symbol(int n) { return in_signal_units(turned({1, 1}, n % 2 ? 3 : 0)); }

void V34HDXSDetector(ControlSDetector& detector, PackedCplx16 x) {
    detector.recent.push(x);
    const bool repeats = energy_of(x) / 3 > energy_of(x - detector.recent[2 * v34_samples_per_symbol]);
    detector.count = std::max(detector.count + (repeats ? 1 : -1), 0);
}

void set_equaliser(ControlReceiver& receiver, const ControlChannelMemory& line) {
    std::array<Vek32sc, control_equaliser_shape.taps> taps;
    inverse_channel_taps({line.period, pph_at_line_level, main_tap}, taps);
    receiver.equaliser.set_taps(taps.data());
    receiver.pll.phase = -line.drift * main_tap;
    receiver.pll.integrator = sat32(i64{line.drift} * 3 / 2 * control_rate_divisor);
}

// The phase that the line gave to bin `k` of eight symbols.
i32 line_phase(std::span<const PackedCplx16> heard, PackedCplx16 (*symbol)(int), int k) {
    std::array<PackedCplx16, pph_period> sent;
    for (int n = 0; n < pph_period; ++n) sent[n] = symbol(n);
    return GetCplxPhase(dft_bin(heard, k)) - GetCplxPhase(dft_bin(sent, k));
}

}  // namespace

PackedCplx16 pph_symbol(int n) {
    constexpr std::array<int, pph_period> quarter_turns = {0, 0, 3, 0, 0, 2, 3, 2};
    return in_signal_units(turned({1, 1}, quarter_turns[n % pph_period]));
}

void open_control_modulator(ControlModulator& modulator, const V34WorkList& list, bool calling) {
    modulator = {list.control_shaping, carrier_of(baud_control, !calling), !calling};
    modulator.shaping.load(HDXBBFTaps);
}

void HDXCCTransmitter(const BlockSymbols& symbols, ControlModulator& modulator, i16 gain, V34Block& out) {
    V34Block re{}, im{};
    for (int n = 0; n < control_block_symbols; ++n) {
        re[n * control_symbol_samples] = symbols[n].re;
        im[n * control_symbol_samples] = symbols[n].im;
    }
    modulator.shaping.re.run(re, re);
    modulator.shaping.im.run(im, im);

    constexpr std::array<int, 4> guard_cycle = {1, 0, -1, 0};  // 1800 Hz
    for (int i = 0; i < v34_block_samples; ++i) {
        const i64 signal =
            round_shift(i64{product({re[i], im[i]}, modulator.carrier.next()).re} * gain, 15 + gain_shift);
        const bool guarded = modulator.guard_tone && symbols[i / control_symbol_samples] != PackedCplx16{};
        out[i] = sat16(signal + (guarded ? guard_amplitude * guard_cycle[i % guard_cycle.size()] : 0));
    }
}

void V34HDXRxOpen(ControlReceiver& receiver, const V34WorkList& list, bool calling, const CmnAgcState& agc) {
    receiver = {};
    receiver.input = list.control_input;
    receiver.input.load(calling ? HDXInput2400 : HDXInput1200);
    receiver.baseband = list.control_baseband;
    receiver.baseband.load(HDXBBFTaps);
    receiver.carrier = carrier_of(baud_control, calling);
    CMNAGCOpen(receiver.agc, agc.exponent + 1, agc.mantissa);  // the control channel is 6 dB the weaker
    receiver.equaliser = list.control_equaliser;
    receiver.equaliser.clear_line();
    receiver.pll.rate = q31_one / control_rate_divisor;
}

void V34HDXDemodulatorRun(ControlReceiver& receiver, V34Block& samples) {
    receiver.input.run(samples, samples);
    for (int i = 0; i < v34_block_samples; ++i) {
        const PackedCplx16 z = rounded(product_conjugate({samples[i], 0}, receiver.carrier.next()), 15);
        receiver.in_phase[i] = CMNAGCRun(receiver.agc, z.re);
        receiver.quadrature[i] = CMNAGCRun(receiver.agc, z.im);
    }
    receiver.baseband.re.run(receiver.in_phase, receiver.in_phase);
    receiver.baseband.im.run(receiver.quadrature, receiver.quadrature);
}

void V34HDXRxRun(V34RxRecord& rx, ControlReceiver& receiver) {
    for (int tick = 0; tick < v34_samples_per_symbol; ++tick) {
        Vek32sc sum{};
        for (int i = 0; i < samples_per_tick; ++i, ++rx.position) {
            const PackedCplx16 z = {receiver.in_phase[rx.position], receiver.quadrature[rx.position]};
            receiver.energy += static_cast<i32>(energy_of(z) >> 12) - (receiver.energy >> 4);
            sum = sum + Vek32sc{z.re, z.im};
        }
        V34HDXSDetector(receiver.s_detector, saturated(sum));
        receiver.equaliser.push(saturated(sum));
    }
    rx.block_done = rx.position == v34_block_samples;
    ++rx.count;
}

void V34HDXDataReceiver(V34RxRecord& rx, ControlReceiver& receiver, bool four_point) {
    V34HDXRxRun(rx, receiver);
    const i32 phase = receiver.pll.phase;
    const PackedCplx16 y = CMNRotateSignal(rounded(receiver.equaliser.output(), equaliser_shift), phase);

    const SymbolScale scale = training_scale(four_point);
    const auto unscaled = [&](int part) { return sat16(part * 512 / scale.level); };
    const PackedCplx16 reference =
        NonlinearEncoder(scale, slice_training_symbol(rx, {unscaled(y.re), unscaled(y.im)}, four_point));

    CMNPLLRun(receiver.pll, y, reference);
    const PackedCplx16 error = CMNRotateSignal(reference - y, -phase);
    receiver.equaliser.adapt({error.re, error.im});
}

void V34HDXEqFast(ControlReceiver& receiver, ControlChannelMemory& memory) {
    memory.drift = average_periods(receiver.pph, control_equaliser_shape.taps);
    std::copy_n(receiver.pph.begin(), memory.period.size(), memory.period.begin());
    set_equaliser(receiver, memory);
}

// Sh has three lines: the carrier, and half the symbol rate to either side. They give the turn and the delay that
// make the remembered PPh into the one that would be heard now.
void resynchronise_on_sh(ControlReceiver& receiver, const ControlChannelMemory& memory) {
    constexpr int size = control_equaliser_shape.taps, edge = pph_period / 2;
    constexpr i32 bin_step = wrap32((i64{1} << 32) / size);
    const auto moved = [&](int k) {
        return line_phase(std::span(receiver.pph).first(size), sh_symbol, k) - line_phase(memory.period, pph_symbol, k);
    };
    const i32 turn = moved(0), above = moved(edge) - turn, below = turn - moved(-edge);
    const i32 slope = (above + (below - above) / 2) / edge;

    ControlChannelMemory now = {{}, memory.drift};
    for (int k = -size / 2; k < size / 2; ++k) {
        const Vek64sc bin = dft_bin(memory.period, k);
        const PackedCplx16 share = saturated({wrap32(bin.re / size), wrap32(bin.im / size)});
        for (int n = 0; n < size; ++n)
            now.period[n] = now.period[n] + CMNRotateSignal(share, turn + k * (slope + n * bin_step));
    }
    set_equaliser(receiver, now);
}

}  // namespace k41::pump
