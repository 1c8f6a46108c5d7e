// The control channel of half-duplex V.34 (10.2.4): 600 symbols a second both ways at once, the calling modem on
// 1200 Hz and the answering one on 2400 Hz, sampled at 7200 Hz.
#pragma once

#include "modem/datapump/v34/rx/receiver.h"

namespace k41::pump {

constexpr int control_sample_rate = 7200;
constexpr int control_symbol_samples = 12;
constexpr int control_symbol_rate = control_sample_rate / control_symbol_samples;
constexpr int control_block_symbols = v34_block_samples / control_symbol_samples;

constexpr int pph_period = 8;
PackedCplx16 pph_symbol(int n);  // in signal units

struct ControlModulator {
    FirPair shaping;
    CarrierOscillator carrier;
    bool guard_tone;
};

void open_control_modulator(ControlModulator& modulator, const V34WorkList& list, bool calling);
void HDXCCTransmitter(const BlockSymbols& symbols, ControlModulator& modulator, i16 gain, V34Block& out);

// The carrier loop. With its integrator at a hundredth of the phase per symbol, as the primary channel's, it would
// hold no more than 3 Hz of carrier offset at 600 baud. At a 25th, with a quarter of the integral gain, the loop
// answers the same and holds 12 Hz.
constexpr int control_rate_divisor = 25;
constexpr PllGains control_carrier_gains = {pll_gain_480th,
                                            pll_gain_600th* control_rate_divisor / carrier_rate_divisor};

// Its count rises while the signal repeats every two symbols, as Sh does.
struct ControlSDetector {
    DelayLine<PackedCplx16, 2 * v34_samples_per_symbol + 1> recent;
    int count;
};

// What the last PPh showed of the line.
struct ControlChannelMemory {
    std::array<PackedCplx16, control_equaliser_shape.taps> period;
    i32 drift;  // of the carrier's phase, from one sample of the period to the next
};

struct ControlReceiver {
    RealFir input;
    FirPair baseband;
    CarrierOscillator carrier;
    CmnAgcState agc;
    V34Block in_phase, quadrature;
    i32 energy;
    i32 quiet_energy;  // the mean of what the line brings while the far end is silent
    ControlSDetector s_detector;

    ComplexLms equaliser;
    CmnPllState pll;
    std::array<PackedCplx16, 2 * control_equaliser_shape.taps> pph;
};

// The fax layer may turn the recipient while the last of the source's primary channel is still arriving, and the
// control channel would take it for the start of PPh. Then the recipient hears it out first, as it does the end of
// TRN, and turns by itself; true when it does so.
struct V34Modem;
bool wait_for_end_of_primary(V34Modem& v34);

void V34HDXRxOpen(ControlReceiver& receiver, const V34WorkList& list, bool calling, const CmnAgcState& agc);

// Filters and demodulates a block.
void V34HDXDemodulatorRun(ControlReceiver& receiver, V34Block& samples);

// Each takes one symbol of the block and counts it: into the equaliser; or through it and the slicer into `rx.bits`.
void V34HDXRxRun(V34RxRecord& rx, ControlReceiver& receiver);
void V34HDXDataReceiver(V34RxRecord& rx, ControlReceiver& receiver, bool four_point);

// Sets the equaliser and the carrier loop from the collected periods of PPh, and notes what they showed.
void V34HDXEqFast(ControlReceiver& receiver, ControlChannelMemory& memory);

// The same from one collected period of Sh, which tells no more than how the timing and the phase have moved since.
void resynchronise_on_sh(ControlReceiver& receiver, const ControlChannelMemory& memory);

// The source's silence between the end of TRN and the control channel, in control-channel symbols.
constexpr int pause_after_trn = 45;

struct V34HalfDuplex {
    ControlModulator modulator;
    ControlReceiver receiver;
    ControlChannelMemory memory;
    bool primary_done;  // the fax layer's to set: start the control channel with Sh, and keep the last MP
    int pause;          // control-channel symbols of silence still to send before PPh
    int trn_level;      // dB
    int pp_delay;       // symbols by which PP leaves the equaliser, within its period
    i32 timing_step;
    Vek64sc correlation;
};

V34HalfDuplex& half_duplex_of(V34RxRecord& rx);
V34HalfDuplex& half_duplex_of(V34TxRecord& tx);

}  // namespace k41::pump
