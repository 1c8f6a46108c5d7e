// The transmitter of phase 2, a sample at a time at 9600 Hz: tones A and B, their reversals, frames in DPSK at
// 600 bit/s, the guard tone, and the probing signals L1 and L2.
#pragma once

#include <utility>

#include "modem/datapump/dsp/arithmetic.h"
#include "modem/datapump/lowspeed/qam/pulse_shaper.h"
#include "modem/datapump/v34/coding/bit_buffer.h"

namespace k41::pump {

constexpr int dpsk_symbol_samples = 16;
constexpr int dpsk_pulse_symbols = 8;
constexpr int tone_a_hz = 2400;  // the answering modem's carrier
constexpr int tone_b_hz = 1200;

// The probing signals have tones at the multiples of 150 Hz up to 3750 Hz, but for 900, 1200, 1800 and 2400 Hz.
constexpr int probe_spacing_hz = 150;
constexpr int probe_tones = 3750 / probe_spacing_hz;
constexpr bool probe_has_tone(int k) {
    const int hz = k * probe_spacing_hz;
    return hz != 900 && hz != 1200 && hz != 1800 && hz != 2400;
}

enum class Ph2TxMode : u8 {
    silence,
    tone,
    marks,
    probe,
    frame,
    repeat_frame,
    end_repeating,  // finishes with one whole frame
};

struct Ph2TxState {
    Ph2TxMode mode;
    bool frame_sent;
    int probe_sample;  // within the probe's period

    ChannelBitBuffer staged;  // taken up while a frame's fill bits go out
    ChannelBitBuffer frame;
    int bit;

    i16 amplitude;                               // its sign is the DPSK phase
    PulseShaper<dpsk_pulse_symbols, 15> shaper;  // each product rounded down to whole units
    u16 carrier_phase, carrier_step;
    u16 guard_phase;
    i16 guard_amplitude;
    i16 probe_amplitude;
    i16 gain;  // Q14
};

void tx_InitTransmitter(Ph2TxState& tx, bool answering);
i16 Ph2Transmitter(Ph2TxState& tx);

inline void tx_StartSilence(Ph2TxState& tx) { tx.mode = Ph2TxMode::silence; }
void tx_StartTone(Ph2TxState& tx);
void tx_StartInfomarks(Ph2TxState& tx);
void tx_StartL1(Ph2TxState& tx);
void tx_StartL2(Ph2TxState& tx);
void tx_StartInfo(Ph2TxState& tx, const ChannelBitBuffer& frame);
inline void tx_UpdateTxBuffer(Ph2TxState& tx, const ChannelBitBuffer& frame) { tx.staged = frame; }
inline void tx_MakePhaseRev(Ph2TxState& tx) { tx.carrier_phase ^= half_turn; }
inline void tx_TurnGuard(Ph2TxState& tx, i16 amplitude) { tx.guard_amplitude = amplitude; }

// Whether a frame has ended since the last call.
inline bool tx_GetEvent(Ph2TxState& tx) { return std::exchange(tx.frame_sent, false); }

}  // namespace k41::pump
