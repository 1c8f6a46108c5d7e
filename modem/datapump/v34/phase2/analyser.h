// Line-probing analysis. From L1 and then L2 it averages 128-point power spectra, in which the tones fall on the even
// bins and the odd ones hold only noise. How the tones' phases move between frames gives the frequency offset (all
// alike) and the clock offset (in proportion to their frequency).
#pragma once

#include "modem/datapump/v34/arithmetic.h"
#include "modem/datapump/v34/work_list.h"

namespace k41::pump {

constexpr int probe_fft_size = 1 << probe_fft_order;
constexpr int probe_bins = probe_fft_size / 2;  // 75 Hz each
using ProbeSpectrum = std::array<i32, probe_bins>;

// A gain of mantissa * 2^(shift - 15).
struct AgcSetting {
    i16 shift;
    i16 gain;
};

struct ProbeMeasurement {
    ProbeSpectrum power;
    i32 intermodulation;  // the empty slot at 900 Hz against the tone at 1050 Hz, Q15
    i32 timing;           // ppm by which the far clock is fast
    i32 frequency;        // 0.02 Hz by which the tones are low
};

struct ChAnState {
    enum class Stage : u8 { settle, set_gain, l1, gap, l2 };
    static constexpr int max_lag = 8;
    using Bins = std::array<PackedCplx16, probe_bins>;

    const Ph2LibObjects* objects;
    Stage stage;
    int samples;  // waited or collected
    int frames;
    bool has_signal;
    AgcSetting agc;
    i32 rotation, rotation_step;  // takes L1's frequency offset out of L2

    std::array<i16, probe_fft_size> block;
    std::array<Bins, max_lag> history;
    ProbeMeasurement l1, l2;
};

void ChAn_Init(ChAnState& analyser, const Ph2LibObjects& objects);

// True when the analysis is complete.
bool ChAn_ChirpAnaliser(ChAnState& analyser, i16 sample, i16 dc);

inline i32 ChAn_GetTimingOffset(const ChAnState& analyser) { return -analyser.l2.timing; }
inline i32 ChAn_GetFrequencyOffset(const ChAnState& analyser) { return -analyser.l1.frequency; }

}  // namespace k41::pump
