// The codes that the QAM modems share, against brute force and against what the Recommendations print.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "modem/datapump/lowspeed/qam/jitter.h"
#include "modem/datapump/lowspeed/v22/line_code.h"
#include "modem/datapump/lowspeed/v32/line_code.h"
#include "modem/datapump/lowspeed/v32/rate_word.h"

namespace {

using namespace k41;
using namespace k41::pump;

constexpr int trellis_rates[] = {3, 4, 5, 6};  // bits a symbol

TEST(Trellis, ConstellationsAreDistinctPointsAtThePowerOfTheTrainingSignal) {
    for (const int bits : trellis_rates) {
        std::set<std::pair<int, int>> points;
        double energy = 0;
        for (int index = 0; index < 2 << bits; ++index) {
            const Iq point = trellis_point(bits, index);
            points.insert({point.i, point.q});
            energy += power(point);
        }
        EXPECT_EQ(points.size(), 2u << bits);
        EXPECT_NEAR(energy / (2 << bits) / power(training_point(point_a)), 1, 0.051) << bits;
    }
}

TEST(Trellis, SlicerFindsTheNearestPointAndThatOfEverySubsetThatCouldWin) {
    std::mt19937 random(1);
    std::uniform_int_distribution<i32> coordinate(-10 * trellis_unit, 10 * trellis_unit);
    for (const int bits : trellis_rates)
        for (int trial = 0; trial < 5000; ++trial) {
            const Iq received{coordinate(random), coordinate(random)};
            if (power(received) > 100 * trellis_unit * trellis_unit) continue;
            std::array<i32, trellis_subsets> least;
            least.fill(INT32_MAX);
            for (int index = 0; index < 2 << bits; ++index)
                least[index % 8] = std::min(least[index % 8], power(trellis_point(bits, index) - received));

            // Far outside the constellation a cell may straddle the boundary between two distant points.
            const SubsetDecisions decisions = slice_subsets(bits, received);
            for (int subset = 0; subset < trellis_subsets; ++subset) {
                const double nearest = std::sqrt(least[subset]) / trellis_unit;
                ASSERT_LE(std::sqrt(decisions.distance[subset]) / trellis_unit, nearest + (nearest < 2 ? 0 : 2))
                    << bits;
                ASSERT_EQ(decisions.distance[subset], power(trellis_point(bits, decisions.index[subset]) - received));
            }
        }
}

TEST(Trellis, DecodesThroughNoiseThatDefeatsTheSlicerWhicheverWayUpTheCarrierLocked) {
    constexpr int delay = 14, symbols = 3000;
    for (const int bits : trellis_rates)
        for (int turns = 0; turns < 4; ++turns) {
            std::mt19937 random(turns);
            const double half_spacing = trellis_unit * std::pow(2, (5 - bits) / 2.0);
            std::normal_distribution<double> noise(0, half_spacing / 2.9);
            TrellisEncoder encoder;
            ViterbiDecoder decoder;
            TrellisUnmapper unmapper;
            std::vector<u32> sent;
            int slicer_errors = 0, decoder_errors = 0;
            for (int n = 0; n < symbols; ++n) {
                sent.push_back(random() % (1 << bits));
                const Iq point = quarter_turns(trellis_point(bits, encoder.encode(sent.back())), turns);
                const auto decisions = slice_subsets(bits, point + Iq{i32(noise(random)), i32(noise(random))});
                slicer_errors += trellis_point(bits, decisions.nearest()) != point;
                decoder.add_compare_select(decisions);
                u8 index;
                decoder.trace_back(delay, {&index, 1});
                const u32 decoded = unmapper.data_bits(index);
                if (n > 2 * delay) decoder_errors += decoded != sent[n - delay];
            }
            EXPECT_GT(slicer_errors, 5) << bits << " bits";
            EXPECT_EQ(decoder_errors, 0) << bits << " bits, " << turns << " right angles";
        }
}

// Every path through the trellis, tried one by one: what the decoder traces back from its best state after a short
// noisy run is the path nearest to what arrived, wherever the run began.
TEST(Trellis, TheDecoderTracesBackThePathNearestOfAll) {
    constexpr int lead = 3;    // symbols in which the encoder can reach every state
    constexpr int length = 6;  // symbols judged
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0, 0.6 * trellis_unit);
    for (const int bits : trellis_rates)
        for (int trial = 0; trial < 16; ++trial) {
            TrellisEncoder sender;
            std::array<Iq, lead + length> received;
            for (Iq& point : received)
                point = trellis_point(bits, sender.encode(random() % (1 << bits))) +
                        Iq{i32(noise(random)), i32(noise(random))};

            // The nearest point of each subset, by a search of all points.
            struct Nearest {
                i64 distance = INT64_MAX;
                int index = 0;
            };
            std::array<std::array<Nearest, trellis_subsets>, length> nearest{};
            for (int n = 0; n < length; ++n)
                for (int index = 0; index < 2 << bits; ++index) {
                    const i64 distance = power(trellis_point(bits, index) - received[lead + n]);
                    if (distance < nearest[n][index % 8].distance) nearest[n][index % 8] = {distance, index};
                }

            i64 least = INT64_MAX;
            std::array<u8, length> best_path{};
            for (u32 dibits = 0; dibits < 1u << 2 * (lead + length); ++dibits) {
                TrellisEncoder encoder;
                i64 metric = 0;
                std::array<u8, length> path;
                for (int n = 0; n < lead + length; ++n) {
                    const int subset = encoder.encode(dibits >> 2 * n & 3) % trellis_subsets;
                    if (n < lead) continue;
                    metric += nearest[n - lead][subset].distance;
                    path[n - lead] = static_cast<u8>(nearest[n - lead][subset].index);
                }
                if (metric < least) least = metric, best_path = path;
            }

            ViterbiDecoder decoder;
            for (int n = lead; n < lead + length; ++n) decoder.add_compare_select(slice_subsets(bits, received[n]));
            std::array<u8, length> traced;
            decoder.trace_back(0, traced);
            EXPECT_EQ(traced, best_path) << bits << " bits, trial " << trial;
        }
}

TEST(V32Training, OpensAsTheRecommendationSays) {
    using enum Scrambler23::Polynomial;
    for (const auto& [polynomial, expected] : {std::pair{calling, "CCCCCCCCCAAACCC"}, {answering, "CCCAACCCAACCACC"}}) {
        Scrambler23 scrambler(polynomial);
        std::string points;
        while (points.size() < 15) points += "ABCD"[v32::trn_point(scrambler, false)];
        EXPECT_EQ(points, expected);
    }
}

TEST(V22Scrambler, BreaksUpTheLockedStateAndTheDescramblerFollows) {
    // Steer the line to all ones, from which scrambled ones would never leave by themselves.
    v22::Scrambler scrambler, descrambler;
    int run = 0, longest = 0;
    for (int n = 0; n < 400; ++n) {
        const u32 bit = n < 17 ? v22::Scrambler(scrambler).scramble(0) ^ 1 : 1;
        const u32 line = scrambler.scramble(bit);
        ASSERT_EQ(descrambler.descramble(line), bit);
        longest = std::max(longest, run = line ? run + 1 : 0);
    }
    EXPECT_EQ(longest, 64);
}

// Clause 5 of V.22bis: each line bit is the data bit plus the line bits 14 and 17 before it, modulo 2. Random data
// never makes the 64 ones that would bring in the guard.
TEST(V22Scrambler, DividesByItsPolynomial) {
    std::mt19937 random(1);
    v22::Scrambler scrambler;
    std::vector<u32> line;
    for (int n = 0; n < 4000; ++n) {
        const u32 bit = random() & 1;
        line.push_back(scrambler.scramble(bit));
        const u32 earlier = n >= 17 ? line[n - 14] ^ line[n - 17] : line[n] ^ bit;
        ASSERT_EQ(line[n], bit ^ earlier) << "bit " << n;
    }
}

// V.32 clause 4: the calling modem's line bit is the data bit plus the line bits 18 and 23 before it, the answering
// modem's the bits 5 and 23 before it; V.29 and V.17 use the calling modem's. A whole word at a time, as the pumps do,
// of each size that they use: the descrambler takes a word no longer than the middle term's delay at once.
TEST(V32Scrambler, DividesByEachPolynomial) {
    for (const auto& [polynomial, middle] :
         {std::pair{Scrambler23::Polynomial::calling, 18}, {Scrambler23::Polynomial::answering, 5}})
        for (const int count : {1, 2, 3, 4, 5, 6, 7}) {
            std::mt19937 random(1);
            Scrambler23 scrambler(polynomial), descrambler(polynomial);
            std::vector<u32> line;
            for (int word = 0; word < 400; ++word) {
                const u32 bits = random() & ((1u << count) - 1);
                const u32 sent = scrambler.scramble(bits, count);
                ASSERT_EQ(descrambler.descramble(sent | ~0u << count, count), bits) << count << " bits, word " << word;
                for (int i = 0; i < count; ++i) {
                    const std::size_t n = line.size();
                    line.push_back(sent >> i & 1);
                    if (n >= 23) {
                        ASSERT_EQ(line[n], (bits >> i & 1) ^ line[n - middle] ^ line[n - 23])
                            << middle << ", " << count << " bits, bit " << n;
                    }
                }
            }
        }
}

TEST(V32RateWords, FollowCapabilitiesAndLineQuality) {
    using namespace v32;
    EXPECT_EQ(v32RateSignal(Modulation::v32bis, rates_of_capabilities(0x3E)), 0x9FF0);
    EXPECT_EQ(v32RateSignal(Modulation::v32bis, rates_of_capabilities(0x14)), 0x8F90);
    EXPECT_EQ(v32RateSignal(Modulation::v32, rates_of_capabilities(0x3E)), 0x89E0);

    const struct {
        i32 error_average;
        V32RateWord bearable, chosen;
    } cases[] = {{0x383FFFF, 0x9FF0, 0x9990},  {0x3840000, 0x8FF0, 0x8D90},  {0x7080000, 0x8BF0, 0x89D0},
                 {0x13880000, 0x8BB0, 0x8B90}, {0x23280000, 0x89B0, 0x89B0}, {0x3FFF0000, 0x8990, 0x8880}};
    for (const auto& [error_average, bearable, chosen] : cases) {
        EXPECT_EQ(GetMseRateWord(error_average), bearable);
        EXPECT_EQ(MaxRateWord(bearable), chosen);
        EXPECT_TRUE(is_rate_signal(chosen));
        EXPECT_EQ(is_ending(chosen | word_bit::ending), has_rate(chosen));
    }
}

TEST(JitterPredictor, LearnsMainsHum) {
    JitterPredictor<120> predictor;
    i32 prediction = 0, worst = 0;
    for (int n = 0; n < 20000; ++n) {
        const i32 jitter = static_cast<i32>(110 * std::sin(2 * M_PI * 60 * n / 2400));  // 10 degrees at V.32's scale
        predictor.adapt((jitter - prediction) / 2);
        if (n > 19000) worst = std::max(worst, std::abs(jitter - prediction));
        prediction = round_shift(predictor.predict(jitter), 15);
    }
    EXPECT_LT(worst, 11);
}

}  // namespace
