// Decodes the trellis code of V.92's upstream (ITU-T V.92 8.4) by a Viterbi search, on the server's own.
//
// Four line symbols make one 4D symbol: the first and second point numbers, and the third and fourth, are taken as
// the odd coordinates (2x + 1, 2y + 1) of two 2D points of V.34's lattice, whose subsets give the 4D subset; and the
// parity of the four numbers must equal the encoder's output bit, which is bit 0 of its state. Which 4D subset moves
// the encoder from which state to which is V.34's code of 16, 32 or 64 states, borrowed with its data decoder.
//
// Each line symbol is first cut down to the nearest point of each of the four classes of its number modulo 4; of the
// 256 ways to combine them, the best one for each subset and parity is a branch of the trellis. Decisions come out a
// fixed number of 4D symbols late.
#pragma once

#include <array>
#include <optional>
#include <vector>

namespace rig::server {

class UpstreamTrellisDecoder {
public:
    using Numbers = std::array<int, 4>;  // of one 4D symbol; points are numbered from -N to N - 1 by level
    static constexpr int delay = 16;     // 4D symbols, several times the longest error event

    // `points` are the N positive levels, from the smallest up.
    UpstreamTrellisDecoder(int states, std::vector<int> points);

    // Takes the four equalised samples of one 4D symbol, and gives the numbers decided for the one `delay` earlier.
    std::optional<Numbers> take(const std::array<float, 4>& samples);

    // Line symbols whose decision differs from that of the nearest point alone.
    long corrections() const { return corrections_; }

private:
    static constexpr int most_states = 64, subsets = 16;
    struct Branch {
        double metric;
        Numbers numbers;
    };
    struct Step {
        std::array<int, most_states> from;
        std::array<Numbers, most_states> numbers;
        Numbers nearest;  // symbol by symbol
    };

    int level(int number) const;
    // The numbers of each class modulo 4 that lie nearest to `sample`, and their squared distances.
    void nearest_by_class(float sample, std::array<int, 4>& numbers, std::array<double, 4>& distances) const;

    int states_;
    std::vector<int> points_;
    std::array<double, most_states> metrics_{};
    std::vector<Step> history_;  // a ring of delay + 1 steps
    long steps_ = 0;
    long corrections_ = 0;
};

}  // namespace rig::server
