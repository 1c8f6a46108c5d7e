// Tone detectors, of two families. A band-pass detector measures the level in a narrow band, and so needs the gain
// control before it. A notch detector compares the power before and after one, two or three notches: it fires when
// its tones are nearly all there is, at any level.
#pragma once

#include <array>
#include <span>

#include "modem/common/types.h"
#include "modem/datapump/dsp/filters.h"

namespace k41::pump {

struct ToneDetectRecord {
    BiquadPairFilter filter;
    int smoothing = 0;                        // shift
    i32 on_threshold = 0, off_threshold = 0;  // against the level's high half
    i32 level = 0;
    int on_count = 0;
    int off_blocks = 0;
    bool adaptive = false;  // the thresholds follow the tone's level
    i32 adaptive_average = 0;
};

void DetectToneInit(ToneDetectRecord& record);
void make_adaptive(ToneDetectRecord& record);
// True from the `need`th block of tone for as long as it lasts.
bool DetectTone(std::span<const i32> block, ToneDetectRecord& record, int need);
// True once in every `need` samples of tone. For detectors that decide sample by sample (the 600 and 1800 Hz
// ones at 7200 Hz); no code of this pump calls it.
bool SampleRateToneDetect(i32 sample, ToneDetectRecord& record, int need);

template <int Notches>
struct NotchRatioDetector {
    std::array<const NotchCoefs*, Notches> coefs{};
    i32 on_ratio = 0, off_ratio = 0;
    int smoothing = 0;  // shift
    i32 notch_power = 0;
    i32 input_power = 0;
    int count = 0;
    std::array<BiquadState, Notches> states{};
};

using NotchToneDetector = NotchRatioDetector<1>;
using DualToneDetector = NotchRatioDetector<2>;
using BandDetector = NotchRatioDetector<3>;

// The detect functions give the power ratio once more than `need` samples have qualified, and start again; else 0.
void ntdInit(NotchToneDetector& detector, const NotchCoefs& notch, int on = 5, int off = 2);
i32 nToneDetect(NotchToneDetector& detector, std::span<const i32> block, int need);
i32 nToneDetectSampleRate(NotchToneDetector& detector, i32 sample, int need);

void dtdInit(DualToneDetector& detector, const NotchCoefs& first, const NotchCoefs& second, int on = 5, int off = 2);
i32 dToneDetect(DualToneDetector& detector, std::span<const i32> block, int need);
i32 dToneDetectSampleRate(DualToneDetector& detector, i32 sample, int need);

void BdInit(BandDetector& detector, const NotchCoefs& first, const NotchCoefs& second, const NotchCoefs& third, int on,
            int off);
int BandDetect(BandDetector& detector, std::span<const i32> block);  // qualifying samples so far

// The detectors that the start-up sequences and the modems share.
struct ToneDetectors {
    ToneDetectRecord TONE_A, TD_DIAL_struct, TD_600_struct, TD_1300_struct, TD_1650_struct, TD_1800_struct,
        TD_ANS_struct, TD_USB1_struct, TD_3000_struct;
    ToneDetectRecord TD_600_Fs7200, TD_1300_Fs7200, TD_1650_Fs7200, TD_1800_Fs7200, TD_2100_Fs7200, TD_USB1_Fs7200;

    NotchToneDetector tone1100det, toneANSdet, tone1650det, tone1800det, toneBell103det, tone1300det, sigA, tone1270det,
        tone390det;
    NotchToneDetector tone600_7200det, tone1800_7200det, tone1300_7200det, tone1650_7200det, tone2100_7200det,
        tone2225_7200det;
    DualToneDetector toneV32det, toneV22det, toneV22_7200det;
    BandDetector BD, BDbusy;
};

void load_band_pass_detectors(ToneDetectors& tones);  // filters and thresholds; once
void InitToneDetect7200(ToneDetectors& tones);
void InitDetectAC_AA(ToneDetectors& tones);

}  // namespace k41::pump
