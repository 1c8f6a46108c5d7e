// The PCM upstream's trellis code: held to what such a code is for, from the encoder's output alone and without its
// tables; and decoded through noise by the server's own Viterbi search.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "modem/datapump/pcm/v92/encoder.h"
#include "rig/server/pcm_trellis.h"

namespace {

using namespace k41::pump;

// Point numbers, from -4 to 3: one point to a class, so that the precoder has no choice.
using Points = std::array<int, upstream_frame_symbols>;
constexpr int positive_points = 4, step = 200;

class UpstreamTrellis : public testing::TestWithParam<int> {
protected:
    UpstreamTrellis() {
        UpstreamParameters parameters;
        parameters.trellis_states = GetParam();
        parameters.gain_word = 64;
        parameters.moduli = {8, 8, 8, 4, 8, 8, 8, 4, 8, 8, 8, 4};
        parameters.filters[UpstreamParameters::prefilter_forward].assign(std::array{32767});
        parameters.constellations[0].assign(std::array{100, 300, 500, 700});
        PrecoderInit(*encoder, parameters, 4096);
    }

    // What is sent for the data that these points stand for.
    Points encode(const Points& wanted) {
        UpstreamResidues residues;
        for (int j = 0; j < upstream_frame_symbols; ++j) residues[j] = static_cast<u8>((wanted[j] & 7) >> (j % 4 == 3));
        Points sent;
        std::ranges::transform(CodMain(*encoder, residues), sent.begin(),
                               [](int level) { return (level + positive_points * step) / step - positive_points; });
        return sent;
    }

    Points random_frame() {
        Points wanted;
        for (int& point : wanted) point = static_cast<int>(random() % (2 * positive_points)) - positive_points;
        return encode(wanted);
    }

    // Counts the paths between two states that differ from `points` by a step in `symbols` places from `first` on.
    int rivals(Points points, int from, int to, int symbols, int first = 0) {
        if (symbols == 0) {
            encoder->trellis = from;
            return encode(points) == points && encoder->trellis == to;
        }
        int count = 0;
        for (int j = first; j < upstream_frame_symbols; ++j) {
            for (const int error : {-1, 1}) {
                Points other = points;
                other[j] += error;
                count += rivals(other, from, to, symbols - 1, j + 1);
            }
        }
        return count;
    }

    std::unique_ptr<PrecoderState> encoder = std::make_unique<PrecoderState>();
    std::mt19937 random{1};
};

// Uncoded, the squared distance would be one step's.
TEST_P(UpstreamTrellis, KeepsPathsFourSquaredStepsApart) {
    for (int from = 0; from < GetParam(); ++from) {
        encoder->trellis = from;
        const Points sent = random_frame();
        const int to = encoder->trellis;
        ASSERT_EQ(rivals(sent, from, to, 0), 1);
        for (const int symbols : {1, 2, 3}) ASSERT_EQ(rivals(sent, from, to, symbols), 0) << from << ' ' << symbols;
    }
}

TEST_P(UpstreamTrellis, IsStillACodeWithTipAndRingSwapped) {
    std::vector<Points> negated(50);
    for (Points& frame : negated) std::ranges::transform(random_frame(), frame.begin(), [](int n) { return -n - 1; });

    int fitting_states = 0;
    for (int from = 0; from < GetParam(); ++from) {
        encoder->trellis = from;
        fitting_states += std::ranges::all_of(negated, [&](const Points& frame) { return encode(frame) == frame; });
    }
    EXPECT_EQ(fitting_states, 1);
}

// Noise that misleads the nearest point in one symbol of a hundred; the code's distance leaves the search no error.
TEST_P(UpstreamTrellis, IsDecodedByTheServersViterbiSearch) {
    constexpr int frames = 2000;
    constexpr double noise_rms = 40;
    rig::server::UpstreamTrellisDecoder decoder(GetParam(), {100, 300, 500, 700});
    std::normal_distribution<double> noise(0, noise_rms);
    std::vector<int> sent, decided;
    for (int frame = 0; frame < frames; ++frame) {
        const Points points = random_frame();
        sent.insert(sent.end(), points.begin(), points.end());
        for (int group = 0; group < upstream_frame_symbols / 4; ++group) {
            std::array<float, 4> samples;
            for (int k = 0; k < 4; ++k)
                samples[k] = static_cast<float>(step * points[4 * group + k] + step / 2 + noise(random));
            if (const auto numbers = decoder.take(samples))
                decided.insert(decided.end(), numbers->begin(), numbers->end());
        }
    }
    ASSERT_EQ(decided.size() + 4 * rig::server::UpstreamTrellisDecoder::delay, sent.size());
    EXPECT_TRUE(std::equal(decided.begin(), decided.end(), sent.begin()));
    EXPECT_GT(decoder.corrections(), frames * upstream_frame_symbols / 200);
}

INSTANTIATE_TEST_SUITE_P(, UpstreamTrellis, testing::Values(16, 32, 64));

}  // namespace
