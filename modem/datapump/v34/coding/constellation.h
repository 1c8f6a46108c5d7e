// The signal points of V.34: the 1664-point superconstellation (9.1), its subsets and trellis codes (9.6.3), and the
// 4- and 16-point constellations of the training signals (10.1.3).
#pragma once

#include <algorithm>
#include <array>

#include "modem/datapump/v34/arithmetic.h"

namespace k41::pump {

// Points have odd coordinates; in the signal path one unit of those counts 128.
constexpr int lattice_shift = 7;
constexpr int lattice_unit = 1 << lattice_shift;

struct LatticePoint {
    int x;
    int y;
};

// Clockwise, by quarter turns.
constexpr LatticePoint turned(LatticePoint p, int quarters) {
    if (quarters & 1) p = {p.y, -p.x};
    return quarters & 2 ? LatticePoint{-p.x, -p.y} : p;
}

constexpr PackedCplx16 in_signal_units(LatticePoint p) { return cplx16(p.x * lattice_unit, p.y * lattice_unit); }

// One quarter of the superconstellation: the points whose coordinates are 1 modulo 4, by energy, the higher first.
constexpr int v34_quarter_points = 416;
extern const std::array<LatticePoint, v34_quarter_points> V34CPoints;

struct DemappedPoint {
    int index;     // into V34CPoints; a point outside the constellation counts as the last
    int quadrant;  // quarter turns from there
};
DemappedPoint _vcpDemapper(LatticePoint point);

// The eight 2D subsets, over a 4 x 4 tile of the lattice.
inline constexpr std::array<u8, 16> POINTLABEL = {0, 7, 4, 3, 5, 2, 1, 6, 4, 3, 0, 7, 1, 6, 5, 2};
constexpr int subset_label(LatticePoint p) { return POINTLABEL[(p.y >> 1 & 3) << 2 | (p.x >> 1 & 3)]; }

// The input of the convolutional encoder, from the subsets of a 4D symbol's two halves (Table 13 of V.34).
// clang-format off
inline constexpr u8 Y4Y3Y2Y1[8][8] = {
    { 0,  0,  1,  1,  8,  8,  9,  9},
    { 3,  2,  2,  3, 11, 10, 10, 11},
    { 5,  5,  4,  4, 13, 13, 12, 12},
    { 6,  7,  7,  6, 14, 15, 15, 14},
    { 8,  8,  9,  9,  0,  0,  1,  1},
    {11, 10, 10, 11,  3,  2,  2,  3},
    {13, 13, 12, 12,  5,  5,  4,  4},
    {14, 15, 15, 14,  6,  7,  7,  6},
};
// clang-format on

// The next state of the encoder with 16, 32 or 64 states. Bit 0 of a state is its output.
int _vcpGetEncoderPoint(int states, int state, int subset);

// A training symbol: bits 0-1 advance the quadrant, bits 2-3 choose among the four innermost points.
PackedCplx16 STRN(u32 bits, u8& quadrant);

// The inverse of STRN: slices a symbol to the 4- or 16-point constellation and returns its bits.
u8 RXPoint(PackedCplx16 symbol, bool four_point, u8& quadrant, PackedCplx16& decision);

constexpr int training_bits(bool four_point) { return four_point ? 2 : 4; }

}  // namespace k41::pump
