// Trellis-coded modulation as V.32, V.32bis and V.17 share it: the four constellations, the 8-state rotation-
// invariant encoder and its Viterbi decoder.
//
// A point's index is the Recommendations' label, Y0 in bit 0, then Y1, Y2, Q3 ... Q6; its low three bits name
// its subset.
#pragma once

#include <array>
#include <span>

#include "modem/datapump/lowspeed/qam/iq.h"
#include "modem/datapump/lowspeed/qam/wide_lanes.h"

namespace k41::pump {

// One step of the Recommendations' coordinates; the training points lie at (6, 2) and its rotations.
constexpr i32 trellis_unit = 1024;
constexpr int trellis_states = 8;
constexpr int trellis_subsets = 8;

// The points A, B, C and D of the start-up signals, each a right angle on from the one before.
enum TrainingPoint : u8 { point_a, point_b, point_c, point_d };
constexpr Iq training_point(int point) { return quarter_turns(Iq{-6, -2} * trellis_unit, point); }

constexpr int nearest_training_point(Iq received) { return quadrant_of(received * Iq{-2, -1}); }

// Two scrambled bits, the first in bit 0, name a training point outright, or else the turn from the last one.
constexpr TrainingPoint training_point_of_dibit[4] = {point_a, point_d, point_b, point_c};
constexpr int turn_of_dibit[4] = {1, 2, 0, 3};
constexpr int dibit_of_turn[4] = {2, 0, 1, 3};

// The point `index` of the constellation that carries 3, 4, 5 or 6 data bits a symbol.
Iq trellis_point(int bits_per_symbol, int index);

// For each subset, its point nearest to a received one and the squared distance between them.
struct SubsetDecisions {
    std::array<u8, trellis_subsets> index{};
    std::array<i32, trellis_subsets> distance{};

    int nearest() const;  // the index of the nearest point of all
};
SubsetDecisions slice_subsets(int bits_per_symbol, Iq received);

class TrellisEncoder {
public:
    // Data bits (Q1 in bit 0) to a point's index.
    int encode(u32 bits);
    void set_quadrant(int quadrant) { quadrant_ = quadrant & 3; }

private:
    u8 state_ = 0;
    u8 quadrant_ = 0;
};

// Undoes the encoder's differential coding on a stream of decided indexes.
class TrellisUnmapper {
public:
    u32 data_bits(int index);

private:
    u8 quadrant_ = 0;
};

class ViterbiDecoder {
public:
    static constexpr int memory = 128;  // symbols
    static constexpr int no_point = -1;

    // Extends every survivor by one symbol. Returns by how much the best path's metric grew. The eight states in
    // eight 32-bit lanes where the processor has them.
    i32 add_compare_select(const SubsetDecisions& decisions, Lanes lanes = processor_lanes()) {
        return lanes == Lanes::wide ? wide_add_compare_select(decisions) : state_by_state(decisions);
    }

    // The point on the branch between the last two best states, or `no_point` if no branch joins them.
    int tentative(const SubsetDecisions& decisions) const;

    // Fills `indexes`, in time order, from the path that was best `age` symbols ago; the last is that of `delay`
    // symbols before that. A stream that ended `age` symbols ago is flushed with a delay of 0.
    void trace_back(int delay, std::span<u8> indexes, int age = 0) const;

private:
    i32 state_by_state(const SubsetDecisions& decisions);
    [[gnu::target("avx2")]] i32 wide_add_compare_select(const SubsetDecisions& decisions);

    std::array<i32, trellis_states> metrics_{};
    std::array<std::array<u8, trellis_states>, memory> survivors_{};  // the point by which each state was entered
    std::array<u8, memory> best_{};                                   // state, at each symbol
    u32 newest_ = 0;
};

}  // namespace k41::pump
