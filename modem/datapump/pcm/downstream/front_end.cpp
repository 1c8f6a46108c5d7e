#include "modem/datapump/pcm/downstream/front_end.h"

#include "modem/common/fixed_point.h"
#include "modem/veks/veks.h"

namespace k41::pump {
namespace {

// Lifts the top of the band on the loops that lose most of it. Q14.
constexpr std::array<i32, V90WorkMem::fixed_equaliser_taps> loop_6_fEqTaps = {
    101,   -287, 413,   -415,  224,    171,    -648,  947,   -755, -129,  1615,   -3240, 4253,
    -3877, 1665, 2204,  -6832, 10795,  -12600, 11241, -6647, -169, 7361,  -12808, 31515, -13183,
    7796,  -626, -6258, 10993, -12527, 10880,  -7020, 2423,  1478, -3760, 4213,   -3259, 1662,
    -176,  -726, 941,   -657,  186,    211,    -409,  414,   -294, 110};

constexpr int dc_blocker_shift = 4;

// Mean magnitudes of a sample.
constexpr int target_level = 2549;
constexpr int least_level_to_adapt = 200;
constexpr int silence_level = 318;

constexpr int tone_blocks_to_report = 6;

i32 magnitude_sum(std::span<const i16> x, VekScaleFactor scale = 0) {
    i32 sum = 0;
    veksNorm_L1_16s32s_Sfs(x.data(), static_cast<int>(x.size()), &sum, scale);
    return sum;
}

void v90GainAdjust(i32 gain, std::span<i16> x) {
    veksMulC_16s_ISfs(wrap16(gain), x.data(), static_cast<int>(x.size()), 10);
}

// Goes a third of the way to the right gain in each half block.
void v90GainAdjust_Adapt(i32& gain, std::span<i16> x) {
    constexpr int half = pcm_block / 2;
    for (const std::span<i16> part : {x.first(half), x.last(half)}) {
        if (const i32 sum = magnitude_sum(part); sum > least_level_to_adapt * half) {
            const i32 wanted = half * target_level * unity_front_end_gain / sum;
            gain = round_shift(wanted * q15(1.0 / 3) + gain * q15(2.0 / 3), 15);
        }
        v90GainAdjust(gain, part);
    }
}

// Tone B is 1200 Hz, an eighth of the sample rate: a Goertzel filter's power against the whole block's.
bool v90ToneBdetector(int& tone_blocks, std::span<const i16> x) {
    const auto resonate = [](i32 state) { return round_shift(state * 46341, 15); };  // 2 cos 45 degrees
    i32 last = 0, previous = 0;
    for (const i16 sample : x)
        previous = std::exchange(last, sat16(round_shift<i32>(sample, 6) + resonate(last) - previous));
    const i64 tone = i64{last} * last + previous * previous - i64{resonate(last)} * previous;
    const i64 total = magnitude_sum(x, 7);
    tone_blocks = tone > total * total ? tone_blocks + 1 : 0;
    return tone_blocks >= tone_blocks_to_report;
}

}  // namespace

// The probing tones lie in even bins, so the odd ones hold only noise.
bool line_hums(std::span<const i32> spectrum) {
    const i64 low = i64{spectrum[1]} + spectrum[3] + spectrum[5] + spectrum[7];
    const i64 middle = i64{spectrum[19]} + spectrum[21] + spectrum[27] + spectrum[29];
    return low > 16 * middle && 4 * i64{spectrum[1]} > spectrum[2];
}

void v90HumDcInit(V9xRxFrontEnd& front, bool hum_filter, int dc_level) {
    front.hum_filter_on = hum_filter;
    front.hum_filter = {0, dc_level / 3};
    front.dc_blocker = {dc_level << 14, dc_blocker_shift};
}

void v90FixedEqInit(V9xRxFrontEnd& front, V90WorkMem& memory, bool enable) {
    front.fixed_equaliser = nullptr;
    if (enable)
        veksFIRInit32s_16s(&front.fixed_equaliser, loop_6_fEqTaps.data(), V90WorkMem::fixed_equaliser_taps, 0, nullptr,
                           memory.fixed_equaliser);
}

void remove_hum_or_dc(V9xRxFrontEnd& front) {
    if (front.hum_filter_on)
        v90HumFilter(front.hum_filter, front.samples);
    else
        v90DCblocker(front.dc_blocker, front.samples);
}

void apply_gain(V9xRxFrontEnd& front) {
    if (front.gain_adapts)
        v90GainAdjust_Adapt(front.gain, front.samples);
    else
        v90GainAdjust(front.gain, front.samples);
}

void v90FixedEq(V9xRxFrontEnd& front) {
    if (front.fixed_equaliser) veksFIR32s_16s_ISfs(front.samples.data(), pcm_block, front.fixed_equaliser, 14);
}

LineEvent watch_line(V9xRxFrontEnd& front) {
    if (front.watches_for_silence && magnitude_sum(front.samples) < silence_level * pcm_block)
        return LineEvent::silence;
    return v90ToneBdetector(front.tone_blocks, front.samples) ? LineEvent::tone_b : LineEvent::none;
}

i32 peak_magnitude(const PcmBlock& block) {
    i32 peak = 0;
    veksNorm_Inf_16s32s_Sfs(block.data(), pcm_block, &peak, 0);
    return peak;
}

}  // namespace k41::pump
