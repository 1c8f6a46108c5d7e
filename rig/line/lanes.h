// Four floats at a time, for the rig's filters, and eight where the processor has 256-bit lanes.
//
// A loop written with these works on neighbouring outputs at once and keeps each one's sum in the order of the plain
// loop, term by term, so its results are those of the plain loop to the bit, whatever the width. The lanes load from
// any address.
#pragma once

namespace rig {

typedef float Lanes __attribute__((vector_size(16), aligned(4), may_alias));
inline constexpr int lane_count = sizeof(Lanes) / sizeof(float);

inline Lanes lanes_at(const float* first) { return *reinterpret_cast<const Lanes*>(first); }
inline void store_lanes(float* first, Lanes values) { *reinterpret_cast<Lanes*>(first) = values; }

// Eight floats, for functions compiled for 256-bit lanes (`[[gnu::target("avx2")]]`) and called only where the
// processor has them. Elsewhere the compiler would split them in two, which gains nothing over `Lanes`. Functions
// compiled for every processor neither take nor return them, whose passing would differ between the two. A pointer to
// either is declared by its name: `auto` would take the bare vector type, which wants an address aligned to its size.
typedef float WideLanes __attribute__((vector_size(32), aligned(4), may_alias));
inline constexpr int wide_lane_count = sizeof(WideLanes) / sizeof(float);

enum class LaneWidth { four, eight };

// The widest lanes that this processor has for floats; asked once.
inline LaneWidth widest_lanes() {
    static const LaneWidth widest = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? LaneWidth::eight : LaneWidth::four;
    }();
    return widest;
}

}  // namespace rig
