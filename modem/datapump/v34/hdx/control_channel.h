// The control channel of half-duplex V.34 (10.2.4): 600 symbols a second both ways at once, the calling modem on
// 1200 Hz and the answering one on 2400 Hz, sampled at 7200 Hz.
#pragma once

#include "modem/datapump/v34/rx/receiver.h"

namespace k41::pump {

constexpr int control_sample_rate = 7200;
constexpr int control_symbol_samples = 12;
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

struct ControlReceiver {
    RealFir input;
    FirPair baseband;
    CarrierOscillator carrier;
    CmnAgcState agc;
    V34Block in_phase, quadrature;
    i32 energy;

    ComplexLms equaliser;
    CmnPllState pll;
    std::array<PackedCplx16, 2 * control_equaliser_shape.taps> pph;
};

void V34HDXRxOpen(ControlReceiver& receiver, const V34WorkList& list, bool calling, const CmnAgcState& agc);

// Filters and demodulates a block.
void V34HDXDemodulatorRun(ControlReceiver& receiver, V34Block& samples);

// Each takes one symbol of the block and counts it: into the equaliser; or through it and the slicer into `rx.bits`.
void V34HDXRxRun(V34RxRecord& rx, ControlReceiver& receiver);
void V34HDXDataReceiver(V34RxRecord& rx, ControlReceiver& receiver, bool four_point);

// Sets the equaliser and the carrier loop from the collected periods of PPh.
void V34HDXEqFast(ControlReceiver& receiver);

struct V34HalfDuplex {
    ControlModulator modulator;
    ControlReceiver receiver;
    int trn_level;  // dB
    int pp_delay;   // symbols by which PP leaves the equaliser, within its period
    i32 timing_step;
    Vek64sc correlation;
};

}  // namespace k41::pump
