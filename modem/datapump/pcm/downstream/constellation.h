// Chooses the downstream rate and, for each slot, the Ucodes that the digital modem may send: as many as fit under the
// network's power limit while standing far enough apart for the measured noise.
#pragma once

#include "modem/datapump/pcm/downstream/dil_analysis.h"

namespace k41::pump {

// Tolerated symbol errors, per million.
constexpr int error_target_with_v42 = 838;
constexpr int error_target_unprotected = 6;
constexpr int error_target_for_training = 0;

// Bit k of a rate mask stands for data-rate number k + 1; in data mode number n is (n + 20) * 8000 / 6 bit/s.
constexpr int highest_rate_number = 22;
constexpr u32 rates_up_to(int rate_number) { return (1u << rate_number) - 1; }

// CPt sets the constellation for phase 4, CP the one for data.
enum class CpMode : u8 { training, data };

struct V9xConstellation {
    // What CP carries.
    PerSlot<UcodeMask> masks;
    PerSlot<UcodeMask> received_masks;  // the same points, as they reach the codec
    CpMode mode = CpMode::training;
    int rate_number = 0;
    int redundancy = 0;  // sign bits of each frame given up for spectral shaping
    std::array<u8, 4> shaping{};
    u16 scale_word = 0;

    int dmin = 0;
    int error_target = 0;
    i64 power_limit = 0;                        // mean square, in the units of the levels
    PerSlot<const LevelTable*> power_levels{};  // the levels by which the power is reckoned

    int frame_bits() const { return rate_number + (mode == CpMode::training ? 8 : 20); }
    int modulus_bits() const { return frame_bits() - (frame_slots - redundancy); }
};

// What the digital modem said of its transmit power in phase 2.
struct DownstreamPower {
    int limit_index;
    bool measured_at_codec;  // else at the digital modem's terminals, ahead of any pad
    CodecLaw law;
};
constexpr int power_limit_count = 32;
u32 powerLimits(int limit_index);  // as a mean square

void v9xConstellationGenerationInit(V9xConstellation& constellation, const V9xDilAnalysis& dil, DownstreamPower power,
                                    int error_target);

// The highest data-rate number in `rate_mask` that the line can bear; 0 for none.
int v9xGetRxDataRate(V9xConstellation& constellation, const V9xDilAnalysis& dil, int mse, int error_target,
                     u32 rate_mask);

// Fills in the masks for `rate_number`, with their points as far apart as that rate allows.
void v9xSetConstellation(V9xConstellation& constellation, const V9xDilAnalysis& dil, int mse);

// Something to say in CPt when the line is not worth training on.
void v9xSetFixedConstellation(V9xConstellation& constellation);

// The shaping filter's coefficients (Q6) for a band, in CP's order.
std::array<u8, 4> v9xGetSpectralShapingTaps(int low_hz, int high_hz);

}  // namespace k41::pump
