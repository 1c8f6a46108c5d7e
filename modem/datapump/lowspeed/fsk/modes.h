// The FSK channels, and the filters that go with each speed.
#pragma once

#include <algorithm>
#include <array>
#include <span>

#include "modem/datapump/dsp/arithmetic.h"
#include "modem/datapump/dsp/filter_design.h"
#include "modem/datapump/lowspeed/fsk/fsk.h"
#include "modem/datapump/lowspeed/qam/wide_lanes.h"
#include "modem/datapump/lowspeed/tones/front_end.h"

namespace k41::pump {

using FskTaps = std::array<i16, fsk_taps>;

// A baseband low-pass with the given gain at the deviation.
constexpr FskTaps fsk_low_pass(double cutoff, double rate, double beta, double gain, double deviation) {
    return design::quantised(design::with_gain(design::low_pass<fsk_taps>(cutoff, rate, beta), gain, deviation, rate));
}

// The transmit filters keep the sidebands out of the other channel; the modulator doubles their gain.
inline constexpr FskTaps FSK_TX_75_coef = fsk_low_pass(120, 9600, 4, 0.5, 30);
inline constexpr FskTaps FSK_TX_300_coef = fsk_low_pass(280, 9600, 3.4, 0.5, 100);
// This one also receives, beside our own 390 and 450 Hz.
inline constexpr FskTaps FSK_TX_1200_coef = fsk_low_pass(950, 9600, 5, 0.5, 400);

// The echo of our own channel starts 570 Hz from the carrier, and may be 15 dB above the signal.
inline constexpr FskTaps FSK_RX_300_coef = fsk_low_pass(250, 4800, 5, 1.15, 100);
inline constexpr FskTaps FSK_RX_75_dns_coef = fsk_low_pass(100, 9600, 5, 1, 30);
inline constexpr FskTaps FSK_RX_75_coef = fsk_low_pass(60, 9000, 2, 1, 30);

struct FskTxMode {
    int carrier;    // phase steps
    int deviation;  // either way
    int samples_per_bit;
    const FskTaps& taps;
};

// What the receiver does to the mixed samples before it drops some: add each to the one before it, or a low-pass.
enum class FskPreFilter : u8 { none, pairs, low_pass_75 };

struct FskRxMode {
    int carrier;
    int skip;             // of every `skip` samples one is dropped; 0 keeps all
    int samples_per_bit;  // of those kept
    FskPreFilter pre_filter;
    const FskTaps& taps;
    int level_at_unit_gain;  // dBm
};

constexpr FskTxMode tx_300(int hz) { return {phase_step(hz), phase_step(100), 32, FSK_TX_300_coef}; }

// Of the mixed samples from the newest on.
inline i16 pre_filtered(FskPreFilter filter, const i16* x) {
    switch (filter) {
    case FskPreFilter::pairs: return sat16(x[0] + x[1]);
    case FskPreFilter::low_pass_75: return FirFilter(x, FSK_RX_75_dns_coef.data(), fsk_taps);
    case FskPreFilter::none: break;
    }
    return x[0];
}

constexpr FskRxMode rx_300(int hz) { return {phase_step(hz), 2, 16, FskPreFilter::pairs, FSK_RX_300_coef, -4}; }

// clang-format off
inline constexpr FskTxMode V21_TX_CH1_struct   = tx_300(1080);
inline constexpr FskTxMode V21_TX_CH2_struct   = tx_300(1750);
inline constexpr FskTxMode B103_TX_LOW_struct  = tx_300(1170);
inline constexpr FskTxMode B103_TX_HIGH_struct = tx_300(2125);
inline constexpr FskTxMode V23_TX_75_struct    = {phase_step(420),  phase_step(30), 128, FSK_TX_75_coef};
inline constexpr FskTxMode V23_TX_1200_struct  = {phase_step(1700), phase_step(400),  8, FSK_TX_1200_coef};

inline constexpr FskRxMode V21_RX_CH1_struct   = rx_300(1080);
inline constexpr FskRxMode V21_RX_CH2_struct   = rx_300(1750);
inline constexpr FskRxMode B103_RX_LOW_struct  = rx_300(1170);
inline constexpr FskRxMode B103_RX_HIGH_struct = rx_300(2125);
inline constexpr FskRxMode V23_RX_75_struct    = {phase_step(420), 16, 120, FskPreFilter::low_pass_75, FSK_RX_75_coef, 3};
inline constexpr FskRxMode V23_RX_1200_struct  = {phase_step(1700), 0, 8, FskPreFilter::none, FSK_TX_1200_coef, 11};
// clang-format on

// Between the modem's own files.
constexpr int fsk_opening_marks = 96;  // what a data carrier must start with
void FskTxInit(L1Context& ctx);
void FskRxInit(FskData& fsk);
// The block mixed down with a carrier whose phase advances by `step` before each sample: the products shifted right
// by `shift` and wrapped to 16 bits, written newest first; the phase is left at the last sample's.
void fsk_mix(u16& phase, int step, int shift, std::span<const i16, legacy_block> block, i16* newest_i, i16* newest_q,
             Lanes lanes = processor_lanes());
// The low-pass of both lines, newest first, for `count` outputs: output p is the one whose newest sample is the line's
// sample count - 1 - p, so that the first output is the oldest. Its sums wrap, as they would one by one.
void fsk_low_passes(const i16* i, const i16* q, int count, const FskTaps& taps, i32* sums_i, i32* sums_q,
                    Lanes lanes = processor_lanes());

}  // namespace k41::pump
