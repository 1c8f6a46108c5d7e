#include "modem/datapump/lowspeed/tones/dtmf_receiver.h"

#include <algorithm>
#include <array>

#include "modem/common/const_math.h"
#include "modem/datapump/dsp/arithmetic.h"

namespace k41::pump {
namespace {

constexpr int window = 236;  // the length that puts all eight tones closest to a bin

struct Goertzel {
    int k;            // bin: k x 9600 / 236 Hz
    i32 coefficient;  // 2 cos(2 pi k / 236), Q14
    i32 correction;   // Q15, for the tone's distance from the bin
};

// The coefficients are the receiver's own integers: each lies within one of the formula's value, but neither rounding
// nor truncation gives all sixteen of them.
constexpr bool near_formula(const Goertzel& filter) {
    const double exact = 2 * cmath::cos(2 * cmath::pi * filter.k / window) * (1 << 14);
    return exact - 1 < filter.coefficient && filter.coefficient < exact + 1;
}

using Bank = std::array<Goertzel, 4>;
using Powers = std::array<i64, 4>;

// clang-format off
constexpr Bank low_tones      = {{{17, 29468, 17039}, {19, 28664, 16384}, {21, 27778, 16384}, {23,  26814, 17039}}};
constexpr Bank high_tones     = {{{30, 22860, 21299}, {33, 20914, 18022}, {36, 18834, 22610}, {40,  15877, 17367}}};
constexpr Bank low_harmonics  = {{{34, 20235, 20972}, {38, 17380, 17695}, {42, 14329, 17367}, {46,  11116, 20644}}};
constexpr Bank high_harmonics = {{{59,     0, 32767}, {66, -6071, 22610}, {73, -11932, 26870}, {80, -17380, 21627}}};
// clang-format on
static_assert(std::ranges::all_of(low_tones, near_formula) && std::ranges::all_of(high_tones, near_formula) &&
              std::ranges::all_of(low_harmonics, near_formula) && std::ranges::all_of(high_harmonics, near_formula));

// Power ratios in Q15, as the receiver has always compared them.
constexpr i32 second_tone = 2000;          // -12.1 dB
constexpr i32 leak_of_1336 = 2067;         // -12.0 dB, into the bin of 1394 Hz
constexpr i32 leak_of_1477 = 4125;         // -9.0 dB, into the bin of 1540 Hz
constexpr i32 own_low_harmonic = 3277;     // -10.0 dB
constexpr i32 other_low_harmonic = 2602;   // -11.0 dB
constexpr i32 own_high_harmonic = 1036;    // -15.0 dB
constexpr i32 other_high_harmonic = 1842;  // -12.5 dB
constexpr i32 high_twist = 5193;           // the high tone at most 8.0 dB above the low one
constexpr i32 low_twist = 8230;            // the low tone at most 6.0 dB above the high one

constexpr char DTMFSimb[4][5] = {"123A", "456B", "789C", "E0FD"};

// True when `power` is above a fraction of `reference`.
bool exceeds(i64 power, i64 reference, i32 fraction) { return power > (reference * fraction >> 15); }

Powers measure(const Bank& bank, const std::array<i16, window>& samples) {
    Powers powers;
    std::ranges::transform(bank, powers.begin(), [&](const Goertzel& filter) {
        i64 s1 = 0, s2 = 0;
        for (const i16 x : samples) s2 = std::exchange(s1, (filter.coefficient * s1 >> 14) + x - s2);
        const i64 power = (s1 * s1 >> 15) + (s2 * s2 >> 15) - ((s1 * s2 >> 15) * filter.coefficient >> 14);
        return (power == -1 ? 0 : power) * filter.correction >> 15;
    });
    return powers;
}

constexpr int no_tone = -1;

// The one tone of a group.
int single_tone(const Powers& group) {
    constexpr i64 min_power = 150;
    const int strongest = static_cast<int>(std::ranges::max_element(group) - group.begin());
    const auto rivals = std::ranges::count_if(group, [&](i64 p) { return exceeds(p, group[strongest], second_tone); });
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
    return high >= low ? exceeds(low, high, high_twist) : exceeds(high, low, low_twist);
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
    if (column == 1) low_overtones[0] -= high[1] * leak_of_1336 >> 15;
    if (column == 2) low_overtones[1] -= high[2] * leak_of_1477 >> 15;

    const bool sound =
        is_pure(low_overtones, row, low[row], own_low_harmonic, other_low_harmonic) &&
        is_pure(measure(high_harmonics, samples), column, high[column], own_high_harmonic, other_high_harmonic) &&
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
