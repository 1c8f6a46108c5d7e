// From symbols to line samples: pulse shaping at three samples a symbol, pre-emphasis, the carrier, the gain. Each
// symbol is also left where the echo cancellers will look for it.
#pragma once

#include "modem/datapump/v34/rx/echo_canceller.h"

namespace k41::pump {

// The pulse, which the receiver's baseband filter matches.
extern const std::array<i32, v34_pulse_taps> BBFTAPS;

using PreemphasisTaps = std::array<Vek32sc, preemphasis_taps>;
extern const std::array<PreemphasisTaps, preemphasis_filters> PREMP_COEF;

// Every V.34 carrier repeats within 21 samples.
struct CarrierTable {
    std::array<PackedCplx16, 21> points;
    int period;
};

struct CarrierOscillator {
    const CarrierTable* table;
    int position;

    PackedCplx16 next() {
        const PackedCplx16 point = table->points[position];
        if (++position == table->period) position = 0;
        return point;
    }
};

CarrierOscillator carrier_of(int symbol_rate, bool high_carrier);

struct V34TxModulator {
    CMNNearEchoCancellerState echo;
    PerSamplePhase<FirPair> shaping;
    ComplexFir preemphasis;
    CarrierOscillator carrier;
    i16 gain;  // Q13
};

using BlockSymbols = std::array<PackedCplx16, v34_block_symbols>;

void InitTransmitter1(int preemphasis, int symbol_rate, bool high_carrier, V34TxModulator& modulator);
void Transmitter1(const BlockSymbols& symbols, V34TxModulator& modulator, V34Block& out);

// The gain that is `db` decibels (0 to 40) below the highest.
i16 pd_table(int db);

}  // namespace k41::pump
