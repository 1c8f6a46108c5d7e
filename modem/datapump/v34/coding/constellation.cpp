/*
 * Builds the quarter constellation and its inverse at compile time, then maps points both ways
 * with them. The other quadrants come from turning a point, so demapping yields an index and a
 * count of quarter turns. RXPoint undoes STRN through the same demapper, provided both carry their
 * quadrant from symbol to symbol.
 */
#include "modem/datapump/v34/coding/constellation.h"

namespace k41::pump {
namespace {

// The quarter constellation lies on a square grid of pitch 4.
constexpr int grid_low = -43;
constexpr int grid_high = 45;
constexpr int grid_side = (grid_high - grid_low) / 4 + 1;

// Holds only within the grid; (1, 1) falls into cell 11 + 23 * 11 = 264.
constexpr int grid_cell(LatticePoint p) { return (p.x - grid_low) / 4 + grid_side * ((p.y - grid_low) / 4); }

constexpr auto innermost_points() {
    std::array<LatticePoint, grid_side * grid_side> grid{};
    for (int y = grid_low; y <= grid_high; y += 4)
        for (int x = grid_low; x <= grid_high; x += 4) grid[grid_cell({x, y})] = {x, y};
    // Points equal in both energy and y would need x and -x, which cannot both be 1 modulo 4; so
    // there are no ties, and an unstable sort still gives one fixed order.
    std::ranges::sort(grid, {}, [](LatticePoint p) { return std::pair(p.x * p.x + p.y * p.y, -p.y); });

    std::array<LatticePoint, v34_quarter_points> points{};
    std::copy_n(grid.begin(), points.size(), points.begin());
    return points;
}

}  // namespace

constexpr std::array<LatticePoint, v34_quarter_points> V34CPoints = innermost_points();

namespace {

constexpr auto InverseMap = [] {
    std::array<i16, grid_side * grid_side> map{};
    map.fill(v34_quarter_points - 1);
    for (i16 i = 0; i < v34_quarter_points; ++i) map[grid_cell(V34CPoints[i])] = i;
    return map;
}();

}  // namespace

DemappedPoint _vcpDemapper(LatticePoint point) {
    // Bit 1 of each coordinate settles the quadrant: (3, 1) gives 3, and turned back it is (1,
    // -3), index 2.
    const int quadrant = (point.x & 2) | ((point.x ^ point.y) >> 1 & 1);
    const LatticePoint base = turned(point, -quadrant);
    const int cell = grid_cell({std::clamp(base.x, grid_low, grid_high), std::clamp(base.y, grid_low, grid_high)});
    return {InverseMap[cell], quadrant};
}

int _vcpGetEncoderPoint(int states, int state, int subset) {
    const auto s = [state](int bit) { return state >> bit & 1; };
    const auto y = [subset](int bit) { return subset >> bit & 1; };
    switch (states) {
    // The bit that leaves is fed back at the top: state 1 with subset 0 leads to 12.
    case 16: return (state >> 1 ^ (y(0) | y(1) << 1 | y(1) << 2) ^ s(0) << 2) | s(0) << 3;
    case 32: return (state >> 1 ^ (y(1) | y(1) << 3) ^ y(0) << 2 ^ y(3) << 1) | s(0) << 4;
    case 64:
        return (s(1) ^ y(1) ^ s(3)) | s(0) << 1 | s(3) << 2 | (s(3) ^ s(4) ^ y(0)) << 3 |
               (s(5) ^ s(4) ^ s(2) ^ (y(1) & s(3)) ^ y(2)) << 4 | ((s(3) & (s(4) ^ y(0))) ^ s(5) ^ s(4) ^ y(3)) << 5;
    default: return state >> 1;
    }
}

PackedCplx16 STRN(u32 bits, u8& quadrant) {
    quadrant = (quadrant + bits) & 3;
    return in_signal_units(turned(V34CPoints[bits >> 2 & 3], quadrant));
}

u8 RXPoint(PackedCplx16 symbol, bool four_point, u8& quadrant, PackedCplx16& decision) {
    const int edge = four_point ? 1 : 3;
    // Rounds to the nearest odd number: 300 gives 2, then 3, which the four-point edge pulls in to
    // 1.
    const auto slice = [edge](int v) { return std::clamp(v >> lattice_shift | 1, -edge, edge); };
    const LatticePoint nearest = {slice(symbol.re), slice(symbol.im)};
    decision = in_signal_units(nearest);

    const DemappedPoint point = _vcpDemapper(nearest);
    // Being a difference, the step survives a constant quarter-turn error of the received phase,
    // except in the first symbol.
    const int step = (point.quadrant - quadrant) & 3;
    quadrant = static_cast<u8>(point.quadrant);
    return static_cast<u8>(point.index << 2 | step);
}

}  // namespace k41::pump
