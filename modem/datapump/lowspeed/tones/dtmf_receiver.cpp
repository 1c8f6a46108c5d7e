#include "modem/datapump/lowspeed/tones/dtmf_receiver.h"

#include <algorithm>
#include <array>

#include "modem/common/const_math.h"
#include "modem/datapump/dsp/arithmetic.h"

namespace k41::pump {
namespace {

constexpr int window = 236;  // the length that puts all eight tones closest to a bin

struct Goertzel {
    i32 coefficient;  // Q14
    i32 correction;   // Q15, for the tone's distance from the bin
};

constexpr Goertzel bin(int k, i32 correction) {
    return {to_fixed<i32>(2 * cmath::cos(2 * cmath::pi * k / window), 14), correction};
}

using Bank = std::array<Goertzel, 4>;
using Powers = std::array<i64, 4>;

constexpr Bank low_tones = {bin(17, 17039), bin(19, 16384), bin(21, 16384), bin(23, 17039)};
constexpr Bank high_tones = {bin(30, 21299), bin(33, 18022), bin(36, 22610), bin(40, 17367)};
constexpr Bank low_harmonics = {bin(34, 20972), bin(38, 17695), bin(42, 17367), bin(46, 20644)};
constexpr Bank high_harmonics = {bin(59, 32767), bin(66, 22610), bin(73, 26870), bin(80, 21627)};

constexpr char DTMFSimb[4][5] = {"123A", "456B", "789C", "E0FD"};

consteval i32 down(double db) { return q15(cmath::pow(10, -db / 10)); }

// True when `power` is above a fraction of `reference`.
bool exceeds(i64 power, i64 reference, i32 fraction) { return power > (reference * fraction >> 15); }

Powers measure(const Bank& bank, const std::array<i16, window>& samples) {
    Powers powers;
    std::ranges::transform(bank, powers.begin(), [&](const Goertzel& filter) {
        i64 s1 = 0, s2 = 0;
        for (const i16 x : samples) s2 = std::exchange(s1, (filter.coefficient * s1 >> 14) + x - s2);
        const i64 power = (s1 * s1 >> 15) + (s2 * s2 >> 15) - ((s1 * s2 >> 15) * filter.coefficient >> 14);
        return std::max<i64>(power, 0) * filter.correction >> 15;
    });
    return powers;
}

constexpr int no_tone = -1;

// The one tone of a group.
int single_tone(const Powers& group) {
    constexpr i64 min_power = 150;
    const int strongest = static_cast<int>(std::ranges::max_element(group) - group.begin());
    const auto rivals = std::ranges::count_if(group, [&](i64 p) { return exceeds(p, group[strongest], down(12.1)); });
    return group[strongest] >= min_power && rivals == 1 ? strongest : no_tone;
}

// Speech has harmonics, and energy between the tones.
bool is_pure(const Powers& harmonics, int tone, i64 power, i32 own_limit, i32 others_limit) {
    for (int i = 0; i < std::ssize(harmonics); ++i) {
        if (exceeds(harmonics[i], power, i == tone ? own_limit : others_limit)) return false;
    }
    return true;
}

bool twist_is_allowed(i64 low, i64 high) {
    return high >= low ? exceeds(low, high, down(8)) : exceeds(high, low, down(6));
}

char DTMF_GetDigit(const std::array<i16, window>& samples) {
    const Powers low = measure(low_tones, samples);
    const int row = single_tone(low);
    if (row == no_tone) return dtmf_no_key;
    const Powers high = measure(high_tones, samples);
    const int column = single_tone(high);
    if (column == no_tone) return dtmf_no_key;

    // 1336 and 1477 Hz leak into the bins of the harmonics of 697 and 770 Hz.
    Powers low_overtones = measure(low_harmonics, samples);
    if (column == 1) low_overtones[0] -= high[1] * down(12) >> 15;
    if (column == 2) low_overtones[1] -= high[2] * down(9) >> 15;

    const bool sound = is_pure(low_overtones, row, low[row], down(10), down(11)) &&
                       is_pure(measure(high_harmonics, samples), column, high[column], down(15), down(12.5)) &&
                       twist_is_allowed(low[row], high[column]);
    return sound ? DTMFSimb[row][column] : dtmf_no_key;
}

void DTMF_EngyDet(DtmfReceiver& receiver, int count) {
    constexpr i32 loud = 200'000;
    i32 sum = 0;
    for (int i = 0; i < count; ++i) sum += abs_16(receiver.samples[i]);
    receiver.loud_blocks = sum > loud ? receiver.loud_blocks + 1 : 0;
    receiver.quiet_blocks = sum > loud ? 0 : receiver.quiet_blocks + 1;
}

i16 DTMF_DCblocker(DtmfReceiver& receiver, i16 x) {
    constexpr i32 pole = 0x7F00;
    receiver.last_output = sat16(x - std::exchange(receiver.last_input, x) + mul_q15(receiver.last_output, pole));
    return receiver.last_output;
}

void drop_candidate(DtmfReceiver& receiver) {
    receiver.candidate = dtmf_no_key;
    receiver.hits = receiver.gap = 0;
}

}  // namespace

void DTMF_Init(DtmfReceiver& receiver, int hits_needed) { receiver = {.samples = {}, .hits_needed = hits_needed}; }

char DTMF_Decode(DtmfReceiver& receiver, std::span<const i16> block) {
    for (const i16 x : block) receiver.samples.push(DTMF_DCblocker(receiver, x));
    if (receiver.samples.size() < window) return dtmf_no_key;

    const int step = std::min(static_cast<int>(block.size()), receiver.samples.size());
    DTMF_EngyDet(receiver, step);
    std::array<i16, window> samples;
    for (int i = 0; i < window; ++i) samples[i] = receiver.samples[i];
    receiver.samples.drop(step);
    return DTMF_GetDigit(samples);
}

char DTMF_DetDigit(DtmfReceiver& receiver, char key) {
    if (receiver.candidate == dtmf_no_key) {
        // A key starts out of quiet; a match in the middle of a long sound is speech.
        if (key != dtmf_no_key && receiver.loud_blocks <= 4) {
            receiver.candidate = key;
            receiver.hits = 1;
        }
    } else if (key == receiver.candidate && receiver.gap <= 2) {
        ++receiver.hits;
        receiver.gap = 0;
    } else if (key != dtmf_no_key) {
        drop_candidate(receiver);
    } else if (++receiver.gap > 4 && receiver.quiet_blocks > 3) {
        const char released = receiver.hits >= receiver.hits_needed ? receiver.candidate : dtmf_no_key;
        drop_candidate(receiver);
        return released;
    }
    return dtmf_no_key;
}

}  // namespace k41::pump
