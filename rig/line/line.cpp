/*
 * Joins two jacks with one path each way, each fed by the other jack's sent track and seeded
 * differently from its twin.
 */
#include "rig/line/line.h"

namespace rig {

Line::Line(const LineSettings& initial, std::uint64_t seed) : Network(initial), to_a_(2 * seed), to_b_(2 * seed + 1) {
    a.clock_ppm = settings.clock_ppm;
}

void Line::carry(LineIndex first, int count) {
    const LineSettings present = disturbed(settings);
    a.clock_ppm = present.clock_ppm;
    to_a_.carry(present, &b, a, first, count);
    to_b_.carry(present, &a, b, first, count);
}

}  // namespace rig
