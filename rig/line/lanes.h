// Four floats at a time, for the rig's filters.
//
// A loop written with these works on four neighbouring outputs at once and keeps each one's sum in the order of the
// plain loop, term by term, so its results are those of the plain loop to the bit. The lanes load from any address.
#pragma once

namespace rig {

typedef float Lanes __attribute__((vector_size(16), aligned(4), may_alias));
inline constexpr int lane_count = sizeof(Lanes) / sizeof(float);

inline Lanes lanes_at(const float* first) { return *reinterpret_cast<const Lanes*>(first); }
inline void store_lanes(float* first, Lanes values) { *reinterpret_cast<Lanes*>(first) = values; }

}  // namespace rig
