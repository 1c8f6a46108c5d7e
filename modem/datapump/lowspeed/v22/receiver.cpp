// The V.22bis receiver's sample path: mixer, interpolator, matched filter and gain control. The work of a symbol is
// spread over its sixteen samples.
#include "modem/datapump/lowspeed/v22/receiver.h"

#include "modem/common/fixed_point.h"
#include "modem/datapump/dsp/filter_design.h"
#include "modem/datapump/lowspeed/qam/carrier.h"

namespace k41::pump::v22 {
namespace {

// The matched filter is also all that keeps this end's own band out, so its tails are tapered. A plain low-pass with
// the same centre tap, cut at 316 Hz, leaves the equaliser to undo the band edge that it cuts into the pulse, and
// loses some 70 % more bits at 12 dB of signal to noise.
constexpr auto v22bRxCoef = [] {
    std::array<i16, low_pass_length> taps{};
    for (int k = 0; k < low_pass_length; ++k) {
        const double offset = k - (low_pass_length - 1) / 2.0;
        const double pulse = design::root_raised_cosine_at(offset / samples_per_symbol, excess_bandwidth);
        taps[k] = q15(pulse * cmath::cos(cmath::pi * offset / low_pass_length) / samples_per_symbol);
    }
    return taps;
}();

Iq V22bRxDemodulate(V22bReceiver& rx, i16 sample) {
    rx.carrier_phase += rx.carrier_step;
    return conjugate(phasor(rx.carrier_phase)) * sample >> 15;
}

Iq V22bAgcForwardCalc(const Agc& agc, Iq x) {
    const auto scale = [&](i32 rail) { return sat16(i64{rail} * agc.mantissa >> (15 - agc.exponent)); };
    return clipped({scale(x.i), scale(x.q)});
}

Iq V22bRxLpf(V22bReceiver& rx) {
    const Iq sample = V22bAgcForwardCalc(rx.agc, rx.baseband.filter(v22bRxCoef) >> 15);
    if (rx.control.pick_samples) V22bSamplePicker(rx.picker, rx.step / 4, sample);
    return sample;
}

constexpr i32 agc_reference = 8192;

// The gain that the line would need stands for its loss, whether or not the gain is free to follow.
void watch_level(V22bReceiver& rx) {
    constexpr i64 present_below = 0x500000;  // about -50 dBm
    constexpr i64 absent_above = 0x700000;
    constexpr int patience = 600;  // symbols

    Agc& agc = rx.agc;
    const i64 loss = i64{agc_reference * agc.mantissa / (agc.level + 1)} << std::max(agc.exponent, 0);
    if (loss < present_below) {
        rx.status.signal = true;
        agc.symbols_lost = 0;
    } else if (loss > absent_above) {
        rx.status.signal = false;
        if (rx.control.watch_carrier && ++agc.symbols_lost == patience) {
            rx.control.watch_carrier = false;
            rx.status.carrier_lost = true;
        }
    }
}

void V22bAgcUpdate(V22bReceiver& rx, Iq sample) {
    Agc& agc = rx.agc;
    agc.level = std::min(round_shift(agc.level * 0x7000 + sat16(rough_length(sample)) * 6656, 15), 32766);
    watch_level(rx);
    if (!rx.control.adapt_gain) return;

    agc.mantissa = std::clamp(agc.mantissa + mul_q15(agc.level - agc_reference, agc.step), 1536, 0x7FFF);
    if (agc.mantissa > 0x6000 && agc.exponent < 14) {
        agc.mantissa /= 2;
        ++agc.exponent;
    } else if (agc.mantissa < 0x3000 && agc.exponent > -10) {
        agc.mantissa *= 2;
        --agc.exponent;
    }
}

void run_step(V22bReceiver& rx, UrtState& framer) {
    switch (rx.step) {
    case 0:
        V22bAgcUpdate(rx, V22bRxLpf(rx));
        V22bDetector(rx);
        break;
    case 4:
    case 12:
        rx.equaliser_line.push(V22bRxLpf(rx));
        V22bRxUSB1Detector(rx);
        break;
    case 8:
        if (rx.control.pick_samples) V22bRxLpf(rx);
        break;
    case 10:
        if (rx.control.decode) V22bDecoder(rx, framer);
        break;
    case 14:
        if (rx.control.measure_timing) V22bDftCalc(rx.timing, rx.taps);
        break;
    default: break;
    }
    rx.step = (rx.step + 1) % samples_per_symbol;
}

}  // namespace

void V22bRxF(V22bReceiver& rx, UrtState& framer, std::span<const i16> block) {
    for (const i16 sample : block)
        rx.resampler.resample(V22bRxDemodulate(rx, sample), [&](Iq resampled) {
            rx.baseband.push(resampled);
            run_step(rx, framer);
            rx.resampler.shift(V22bSyncPll(rx.timing));
        });
}

}  // namespace k41::pump::v22
