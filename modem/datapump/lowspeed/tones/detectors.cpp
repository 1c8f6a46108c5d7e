#include "modem/datapump/lowspeed/tones/detectors.h"

#include <algorithm>

#include "modem/datapump/dsp/arithmetic.h"
#include "modem/datapump/lowspeed/tones/notches.h"

namespace k41::pump {
namespace {

// ---- Band-pass detectors.

// Two resonances 14 Hz apart between zeros 67 Hz either side: a gain of 0.45 at the tone, 15 dB less 20 Hz away.
constexpr BiquadPairCoefs narrow_band(double hz, double rate) {
    const double radius = 1 - design::angle(5.5, rate);
    return {pair_section(hz + 67, hz + 7, radius, rate), pair_section(hz - 67, hz - 7, radius, rate)};
}

template <int Hz, int Rate>
constexpr BiquadPairCoefs band_pass = narrow_band(Hz, Rate);

constexpr BiquadPairCoefs fbq_coe_dial = {pair_section(270, 360, 0.975, 9600), pair_section(670, 560, 0.957, 9600)};

constexpr i32 adaptive_min_on = 57, adaptive_min_off = 51;

i32 follow_level(ToneDetectRecord& record, i32 sample) {
    const i32 magnitude = ownAbs_s32_fast(BqFilter(record.filter, sample) << 16);
    record.level += (magnitude >> record.smoothing) - (record.level >> record.smoothing);
    return record.level >> 16;
}

// Blocks 8 to 14 of a tone measure it; from then on the thresholds sit 3 dB below it.
void adapt_thresholds(ToneDetectRecord& record, i32 level) {
    const int measured = record.on_count - 7;
    if (measured >= 1 && measured <= 7) {
        record.adaptive_average = record.adaptive_average / measured * (measured - 1) + level / measured;
    } else {
        const i32 threshold = record.adaptive_average * 7 / 10;
        record.on_threshold = std::max(threshold, adaptive_min_on);
        record.off_threshold = std::max(threshold, adaptive_min_off);
    }
}

// ---- Notch-ratio detectors.

constexpr i32 overload = -1;

// Takes one sample; gives the power ratio, or `overload`.
template <int Notches>
i32 measure(NotchRatioDetector<Notches>& detector, i32 sample) {
    if (abs_32(sample) > 0xFFFF) {
        detector.count = 0;
        detector.states = {};
        return overload;
    }
    i32 x = sample >> 2;
    detector.input_power += (x * x - detector.input_power) >> detector.smoothing;
    for (int i = 0; i < Notches; ++i) x = bq_fil(detector.states[i], *detector.coefs[i], x);
    detector.notch_power = std::max(1, detector.notch_power + ((x * x - detector.notch_power) >> detector.smoothing));

    const i32 ratio = detector.input_power / detector.notch_power;
    if (ratio >= detector.on_ratio) ++detector.count;
    if (ratio < detector.off_ratio) detector.count = 0;
    return ratio;
}

template <int Notches>
i32 detect(NotchRatioDetector<Notches>& detector, std::span<const i32> block, int need) {
    for (const i32 sample : block) {
        const i32 ratio = measure(detector, sample);
        if (ratio == overload) break;
        if (detector.count > need) {
            detector.count = 0;
            return ratio;
        }
    }
    return 0;
}

}  // namespace

void DetectToneInit(ToneDetectRecord& record) {
    record = {record.filter, record.smoothing, record.on_threshold, record.off_threshold};
    record.filter.clear();
}

void make_adaptive(ToneDetectRecord& record) {
    record.adaptive = true;
    record.adaptive_average = 0;
    record.on_threshold = adaptive_min_on;
    record.off_threshold = adaptive_min_off;
}

bool DetectTone(std::span<const i32> block, ToneDetectRecord& record, int need) {
    for (const i32 sample : block) follow_level(record, sample);
    const i32 level = record.level >> 16;
    if (level >= record.on_threshold) {
        record.off_blocks = 0;
        ++record.on_count;
        if (record.adaptive) adapt_thresholds(record, level);
    } else if (level < record.off_threshold) {
        record.on_count = 0;
        if (++record.off_blocks > 6 && record.adaptive) make_adaptive(record);
    }
    return record.on_count >= need;
}

bool SampleRateToneDetect(i32 sample, ToneDetectRecord& record, int need) {
    const i32 level = follow_level(record, sample);
    if (level >= record.on_threshold) ++record.on_count;
    if (level < record.off_threshold) record.on_count = 0;
    if (record.on_count < need) return false;
    record.on_count = 0;
    return true;
}

void ntdInit(NotchToneDetector& detector, const NotchCoefs& notch, int on, int off) {
    detector = {.coefs = {&notch}, .on_ratio = on, .off_ratio = off, .smoothing = 6};
}

i32 nToneDetect(NotchToneDetector& detector, std::span<const i32> block, int need) {
    return detect(detector, block, need);
}
i32 nToneDetectSampleRate(NotchToneDetector& detector, i32 sample, int need) {
    return detect(detector, {&sample, 1}, need);
}

void dtdInit(DualToneDetector& detector, const NotchCoefs& first, const NotchCoefs& second, int on, int off) {
    detector = {.coefs = {&first, &second}, .on_ratio = on, .off_ratio = off, .smoothing = 3, .notch_power = 10};
}

i32 dToneDetect(DualToneDetector& detector, std::span<const i32> block, int need) {
    return detect(detector, block, need);
}
i32 dToneDetectSampleRate(DualToneDetector& detector, i32 sample, int need) {
    return detect(detector, {&sample, 1}, need);
}

void BdInit(BandDetector& detector, const NotchCoefs& first, const NotchCoefs& second, const NotchCoefs& third, int on,
            int off) {
    detector = {.coefs = {&first, &second, &third}, .on_ratio = on, .off_ratio = off, .smoothing = 4};
}

int BandDetect(BandDetector& detector, std::span<const i32> block) {
    for (const i32 sample : block) {
        if (measure(detector, sample) == overload) break;
    }
    return detector.count;
}

void load_band_pass_detectors(ToneDetectors& tones) {
    constexpr BiquadPairFilter::Shifts wide = {2, 1, 1, 3}, narrow = {2, 2, -1, 4}, answer = {2, 3, -2, 4};
    // clang-format off
    //                       filter                            smoothing  on   off
    tones.TONE_A         = {{&fbq_coe_dial,          wide},    7,  640,  384};
    tones.TD_DIAL_struct = {{&fbq_coe_dial,          wide},    7,  640,  384};
    tones.TD_600_struct  = {{&band_pass<600,  9600>, narrow},  5,  640,  480};
    tones.TD_1300_struct = {{&band_pass<1300, 9600>, narrow},  7,  640,  480};
    tones.TD_1650_struct = {{&band_pass<1650, 9600>, narrow},  7,  640,  480};
    tones.TD_1800_struct = {{&band_pass<1800, 9600>, narrow},  7,  640,  480};
    tones.TD_ANS_struct  = {{&band_pass<2100, 9600>, answer},  8,  640,  480};
    tones.TD_USB1_struct = {{&band_pass<2250, 9600>, answer},  7,  512,  384};
    tones.TD_3000_struct = {{&band_pass<3000, 9600>, narrow},  7,  256,  128};
    tones.TD_600_Fs7200  = {{&band_pass<600,  7200>, narrow},  4, 1792, 1280};
    tones.TD_1300_Fs7200 = {{&band_pass<1300, 7200>, narrow},  5, 1792, 1280};
    tones.TD_1650_Fs7200 = {{&band_pass<1650, 7200>, narrow},  5, 1792, 1280};
    tones.TD_1800_Fs7200 = {{&band_pass<1800, 7200>, narrow},  5, 1792, 1280};
    tones.TD_2100_Fs7200 = {{&band_pass<2100, 7200>, narrow},  5, 2048, 1280};
    tones.TD_USB1_Fs7200 = {{&band_pass<2250, 7200>, narrow},  5, 2048, 1280};
    // clang-format on
}

void InitDetectAC_AA(ToneDetectors& tones) {
    ntdInit(tones.tone600_7200det, p1notch_600_7200);
    ntdInit(tones.tone1800_7200det, p1notch_1800_7200);
}

void InitToneDetect7200(ToneDetectors& tones) {
    InitDetectAC_AA(tones);
    ntdInit(tones.tone1300_7200det, p1notch_1300_7200);
    ntdInit(tones.tone1650_7200det, p1notch_1650_7200);
    ntdInit(tones.tone2100_7200det, p1notch_2100_7200);
    ntdInit(tones.tone2225_7200det, p1notch_2225_7200);
    dtdInit(tones.toneV22_7200det, p1notch_USB1_7200, p1notch_2850_7200);
}

}  // namespace k41::pump
