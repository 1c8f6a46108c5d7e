/*
 * Turns the far modem's samples into events: tones, their reversals, marks and whole INFO frames.
 * Every sample passes through the gain control, the optional comb and the phase detector, whose
 * one bit, `reversed`, feeds both the framer whose turn it is and the tone timer. They share a
 * single event slot, where newer news replaces older; a good or bad frame stops both until
 * dpsk_GetLastEvent takes it or the signal is lost. dpsk_InitReceiver must come first, since it
 * loads the filters for the role.
 */
#include "modem/datapump/v34/phase2/dpsk_receiver.h"

#include <algorithm>

#include "modem/datapump/dsp/filter_design.h"
#include "modem/datapump/v34/phase2/info_frames.h"

namespace k41::pump {
namespace {

constexpr i16 agc_rate = 1638;
constexpr i16 agc_target = 4000;
constexpr int quiet_energy = 15 << 11;

// In samples.
constexpr int quiet_time = 150;
constexpr int tone_time = 256;
constexpr int marks_time = 512;
constexpr int longest_reversal = 2 * dpsk_symbol_samples - 1;
constexpr int reversal_news_time = 128;

// The last three fill ones and the sync, in the top of a framer's register.
constexpr int sync_bits = info_preamble_bits - 1;
constexpr u32 sync_pattern = info_preamble >> 1;

struct CarrierFilters {
    std::array<i32, dpsk_band_taps> re, im;  // a quadrature pair, 6 dB down 300 Hz from the carrier
    std::array<i32, dpsk_comb_taps> comb;    // passes the carrier, and no other multiple of 150 Hz
};

constexpr CarrierFilters filters_for(int carrier_hz) {
    const auto low_pass = design::low_pass<dpsk_band_taps>(300, phase2_sample_rate, 4.5);
    const double step = design::angle(carrier_hz, phase2_sample_rate);
    CarrierFilters filters{};
    for (int i = 0; i < dpsk_band_taps; ++i) {
        const int time = i - dpsk_band_taps / 2;
        // Shifting a low-pass to the carrier halves its gain there, hence the 2. Time counts from
        // the middle tap, so that both filters have the same delay.
        filters.re[i] = q15(2 * low_pass[i] * cmath::cos(step * time));
        filters.im[i] = q15(2 * low_pass[i] * cmath::sin(step * time));
    }
    for (int i = 0; i < dpsk_comb_taps; ++i) filters.comb[i] = to_fixed(1023 * cmath::sin(step * i), 0);
    return filters;
}

constexpr CarrierFilters tone_a_filters = filters_for(tone_a_hz);
constexpr CarrierFilters tone_b_filters = filters_for(tone_b_hz);

void measure_energy(DpskRxState& rx, i32 energy) {
    constexpr int log_window = 10;
    rx.energy_sum = sum32(rx.energy_sum, energy);
    if (++rx.samples % (1 << log_window) == 0) rx.mean_energy = std::exchange(rx.energy_sum, 0) >> log_window;
    // The count stops at quiet_time, so that the equality test in dpsk_Receiver holds for as long
    // as the silence does; one louder sample clears it.
    rx.quiet_samples = energy >= quiet_energy ? 0 : std::min(rx.quiet_samples + 1, quiet_time);
}

// Decides whether the carrier has turned over, with a hysteresis of a quarter of the usual swing.
void dpsk_PhaseDetector(DpskRxState& rx, i16 x) {
    const PackedCplx16 now = {rx.filters->band_re.run(x), rx.filters->band_im.run(x)};
    rx.carrier.push(now);
    measure_energy(rx, sat32(energy_of(now)));

    const i16 likeness = sat16(product_conjugate(now, rx.carrier[dpsk_symbol_samples]).re >> 11);
    // A leaky sum that loses 1/128 a sample: a steady likeness of 1000 settles near 510 * 128 *
    // 1000 = 65280000, and >> 18 makes that 249, about a quarter. Weaker likenesses leave
    // `reversed` as it was.
    rx.level = mult32_16(rx.level, 0x7F00) + 510 * abs_16(likeness);
    if (abs_16(likeness) > rx.level >> 18) rx.reversed = likeness < 0;
}

void hunt(DpskRxState& rx, DpskFramer& framer, int phase) {
    // One bit a symbol enters at the top, so the oldest bit compared is the lowest, as in
    // sync_pattern.
    framer.recent = static_cast<u16>(framer.recent >> 1 | rx.reversed << 15);
    if (framer.recent >> (16 - sync_bits) != sync_pattern) return;
    framer = {true, 0, frame_crc_preset, {}};
    rx.sync_phase = phase;
    rx.event = DpskEvent::sync;
}

void collect(DpskRxState& rx, DpskFramer& framer, int phase) {
    const int size = framer.bits.size();
    if (framer.crc == 0 && (size == rx.lengths[0] || size == rx.lengths[1])) {
        rx.frame = framer.bits;
        rx.event = DpskEvent::frame;
    } else if (size < std::ranges::max(rx.lengths)) {
        framer.bits.put(rx.reversed, 1);
        GetCRC(framer.crc, rx.reversed, 1);
        rx.tone_samples = 0;  // a run of zeros in a frame is no tone
    } else if (phase == rx.sync_phase) {
        // Neighbouring framers may synchronise on the same frame. An earlier one that fails keeps
        // quiet, because a later one may still reach a good CRC.
        rx.event = DpskEvent::bad_frame;
    }
}

// A reversal is a turn-over of about one symbol, at the end of a tone.
void watch_tone(DpskRxState& rx) {
    if (rx.reversed) {
        // tone_samples is read before it is cleared: only a tone of at least tone_time can begin a
        // reversal, and later samples count on because the count is no longer 0.
        if (rx.tone_samples >= tone_time || rx.reversal_samples > 0) ++rx.reversal_samples;
        rx.tone_samples = 0;
        if (rx.event == DpskEvent::tone) rx.event = DpskEvent::none;
        if (++rx.mark_samples > marks_time) {
            rx.mark_samples = 0;
            rx.event = DpskEvent::marks;
        }
        return;
    }
    const int turned_for = std::exchange(rx.reversal_samples, 0);
    // The comparison reaches back one symbol, so a single turn of the carrier shows for about 16
    // samples; 32 or more are not taken for one.
    if (turned_for > 0 && turned_for <= longest_reversal) rx.event = DpskEvent::reversal;
    rx.mark_samples = 0;
    // A reversal not yet taken is kept for 128 samples before the tone replaces it. Past the
    // limit, the event is raised again at every sample.
    if (++rx.tone_samples > (rx.event == DpskEvent::reversal ? reversal_news_time : tone_time))
        rx.event = DpskEvent::tone;
}

bool frame_is_waiting(const DpskRxState& rx) {
    return rx.event == DpskEvent::frame || rx.event == DpskEvent::bad_frame;
}

}  // namespace

void dpsk_InitReceiver(DpskRxState& rx, Ph2LibObjects& filters, bool calling, int length) {
    rx = {};
    rx.filters = &filters;
    rx.agc_gain = q15_one;
    const CarrierFilters& taps = calling ? tone_a_filters : tone_b_filters;
    filters.band_re.load(taps.re);
    filters.band_im.load(taps.im);
    filters.probe_comb.load(taps.comb);
    dpsk_SetInfoLength(rx, length);
}

void dpsk_ResetInfoReceiver(DpskRxState& rx) {
    for (DpskFramer& framer : rx.framers) framer.synchronised = false;
    rx.tone_samples = rx.mark_samples = 0;
    rx.event = DpskEvent::none;
}

void dpsk_SetInfoLength(DpskRxState& rx, int length, int other_length) {
    dpsk_ResetInfoReceiver(rx);
    rx.lengths = {length, other_length};
}

void dpsk_NotchFilterOn(DpskRxState& rx, bool on) {
    rx.comb_on = on;
    if (on) rx.tone_samples = rx.mark_samples = 0;
}

void dpsk_Receiver(DpskRxState& rx, i16 sample) {
    const i16 x = dpsk_AGC(sample, rx.agc_gain, agc_rate, agc_target);
    dpsk_PhaseDetector(rx, rx.comb_on ? rx.filters->probe_comb.run(x) : x);

    if (rx.quiet_samples == quiet_time) {
        // Sixteen ones and then any number of zeros have a good CRC: a broken frame must not be finished by a tone.
        dpsk_ResetInfoReceiver(rx);
        rx.event = DpskEvent::no_signal;
    } else if (!frame_is_waiting(rx)) {
        const int phase = static_cast<int>(rx.samples % dpsk_symbol_samples);
        DpskFramer& framer = rx.framers[phase];
        (framer.synchronised ? collect : hunt)(rx, framer, phase);
        if (!frame_is_waiting(rx)) watch_tone(rx);
    }
}

DpskEvent dpsk_GetLastEvent(DpskRxState& rx) {
    const DpskEvent event = rx.event;
    // rx.frame survives the reset, so the caller can read it after the event. A second call in the
    // same sample finds nothing.
    if (frame_is_waiting(rx)) dpsk_ResetInfoReceiver(rx);
    rx.event = DpskEvent::none;
    return event;
}

}  // namespace k41::pump
