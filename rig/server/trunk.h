// The digital side of a call: G.711 on the network's clock, from the server to the codec that faces the loop, and back.
#pragma once

#include <cstdint>

#include "rig/server/options.h"

namespace rig::server {

inline constexpr int frame_slots = 6;
inline constexpr int ucodes = 128;

// Magnitudes on the 16-bit scale, by Ucode.
int level_of(Law law, int ucode);
int ucode_of(Law law, int magnitude);

// Both take a linear value, which is first encoded, and the number of the sample since the server was switched on.
std::int16_t carry_downstream(const TrunkSettings& trunk, int value, std::int64_t time);
int carry_upstream(const TrunkSettings& trunk, int value, std::int64_t time);

}  // namespace rig::server
