/*
 * Models what the digital network does to each sample: a value becomes a Ucode, which carries no
 * sign, the trunk's impairments alter the Ucode, and the level it stands for gets the original's
 * sign back. The time picks the slot within the six-sample frame, so both directions must count
 * samples without gaps.
 */
#include "rig/server/trunk.h"

#include <algorithm>
#include <cstdlib>

#include "rig/line/line_time.h"

namespace rig::server {
namespace {

// The octet's lowest bit is set. Mu-law inverts every bit of the Ucode, and A-law every other one.
int robbed(int ucode) { return ucode & ~1; }

bool in_slots(unsigned slots, std::int64_t time) { return slots >> time % frame_slots & 1; }

int with_sign(const TrunkSettings& trunk, int original, int magnitude) {
    return (original < 0) != trunk.reversed_pair ? -magnitude : magnitude;
}

}  // namespace

int level_of(Law law, int ucode) {
    const int chord = ucode / 16, step = ucode % 16;
    if (law == Law::mu) return 4 * (((2 * step + 33) << chord) - 33);
    return chord == 0 ? 8 * (2 * step + 1) : 4 * ((2 * step + 33) << chord);
}

int ucode_of(Law law, int magnitude) {
    const int biased = law == Law::mu ? magnitude + 132 : magnitude;
    int chord = 0;
    while (chord < 7 && biased >= 256 << chord) ++chord;
    // A-law's lowest chord has steps as wide as the next one's and no leading 16 to take off. The
    // clamp below matters at full scale: 32768 in A-law gives step 16, held to 15.
    const int step = law == Law::a && chord == 0 ? biased / 16 : (biased >> (chord + 3)) - 16;
    return 16 * chord + std::min(step, 15);
}

std::int16_t carry_downstream(const TrunkSettings& trunk, int value, std::int64_t time) {
    int ucode = ucode_of(trunk.law, std::abs(value));
    if (trunk.pad_db != 0)
        ucode = ucode_of(trunk.law, static_cast<int>(std::lround(level_of(trunk.law, ucode) * from_db(-trunk.pad_db))));

    // The lowest bit is 0 in even frames and 1 in odd ones: slot 2 gets 0 at time 2 and 1 at time
    // 8.
    if (in_slots(trunk.alternating_slots, time)) ucode = robbed(ucode) + static_cast<int>(time / frame_slots % 2);
    const bool rob = in_slots(trunk.robbed_slots, time);
    int level = level_of(trunk.law, rob ? robbed(ucode) : ucode);
    // For mu-law Ucode 5, levels 32 and 40 give 36.
    if (rob && trunk.half_step_decoder) level = (level + level_of(trunk.law, ucode | 1)) / 2;
    return static_cast<std::int16_t>(with_sign(trunk, value, level));
}

int carry_upstream(const TrunkSettings& trunk, int value, std::int64_t time) {
    const int ucode = ucode_of(trunk.law, std::abs(value));
    return with_sign(trunk, value, level_of(trunk.law, in_slots(trunk.robbed_slots, time) ? robbed(ucode) : ucode));
}

}  // namespace rig::server
