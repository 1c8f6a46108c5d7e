// Works out from the measured DIL levels what the network does: which slots have a robbed bit, how much a digital pad
// attenuates, and which law the codec follows. Knowing that, each measured level is replaced by the exact codec level
// that it must be, which takes the noise out of the measurement.
#pragma once

#include "modem/datapump/pcm/law.h"

namespace k41::pump {

constexpr i16 no_pad = 16384;

struct V9xDilAnalysis {
    // The analysis looks at the levels from this Ucode on: the steps between them stand clear of the noise.
    static constexpr int first_ucode = 72;
    static constexpr int most_levels = 34;
    static constexpr int lowest_end_point = 90, highest_end_point = 119;

    enum class DeNoising { disabled, general_case, quick_connect };

    // How well the levels fit one law's, at the best gain.
    struct PadFit {
        i32 error = 0;
        i16 gain = 0;
    };
    using PadFits = std::array<PadFit, 2>;  // by law

    PerSlot<LevelTable> levels{};                      // as they leave the equaliser
    PerSlot<std::array<u8, ucode_count>> delivered{};  // the Ucode that reaches the codec, for each one sent
    PerSlot<PadFits> fits{};
    std::array<i16, most_levels - 1> imd{};  // what compression adds to the levels above the first

    CodecLaw signalled_law{};
    CodecLaw detected_law{};
    i16 pad_gain = no_pad;  // Q14
    bool pad_decided = false;
    int end_point = highest_end_point;  // the highest Ucode that gets through undistorted
    int length = most_levels;
    DeNoising de_noising = DeNoising::disabled;
};

void v9xDILprocessingInit(V9xDilAnalysis& dil, CodecLaw law);

// From the headroom that the echo's `peak` leaves in the codec, at the front end's gain (Q10).
void v9xGetDilEndPoint(V9xDilAnalysis& dil, i32 gain, i32 peak);

// Finds the robbed-bit slots, and tries to decide pad and law from the clean ones together.
void analyse_dil(V9xDilAnalysis& dil, SlotTypes& types);

// When that left the pad undecided: each slot by itself, and then a vote.
void fit_pad_in_slot(V9xDilAnalysis& dil, SlotTypes types, int slot);
void calculatePad_all(V9xDilAnalysis& dil);

void de_noise_dil(V9xDilAnalysis& dil, SlotTypes types);

}  // namespace k41::pump
