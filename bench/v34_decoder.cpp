// The V.34 trellis decoder beside exact ones: error events per minute of data at 24000 bit/s and 3429 symbols/s (16
// states), in white Gaussian noise that makes the data mode's error a given share of the error at which a receiver
// steps its rate down. The exact decoders take the same candidates, but add their squared distances in floating point,
// and trace back from as far as the decoder does, or much further.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "modem/datapump/v34/coding/decoder.h"
#include "modem/datapump/v34/rx/supervision.h"
#include "modem/veks/veks.h"

namespace {

using namespace k41::pump;

constexpr int states = 16;
// Four branches leave each state, and each carries one of the eight 4D subsets: those with an even
// index in `subsets` belong to even states, the odd ones to odd states.
constexpr int branches = states / 4;
constexpr int subsets_2d = 4;
// A pair is two successive 2D symbols, so a minute holds half as many pairs as symbols: about
// 102857.
constexpr double pairs_per_minute = 60 * 3428.57 / 2;

struct Decision {
    double metric;
    SymbolPair points;
};

// A Viterbi decoder whose last `depth` steps lie in a ring of rows, one survivor per state. It
// must see every pair once and in order, each with its own sync bit, since path metrics and rows
// carry over from call to call.
class ExactDecoder {
public:
    explicit ExactDecoder(int depth) : depth_(depth), rows_(static_cast<std::size_t>(depth)) {
        // The transition table is copied from a freshly initialised state of the decoder under
        // test, so both walk the same trellis; the temporary is needed only for that.
        auto trellis = std::make_unique<V34ViterbiState>();
        _vcpInitViterbiDecoder(*trellis, states);
        std::copy_n(trellis->next_state.begin(), next_state_.size(), next_state_.begin());
        // Only state 0 can start a path. The infinite metric keeps the others out until a branch
        // from a reached state leads to them.
        metrics_.fill(HUGE_VAL);
        metrics_[0] = 0;
    }

    // The decision `depth` - 1 pairs back, once there is one.
    std::optional<SymbolPair> run(const SymbolPair& received, int sync_bit) {
        std::array<std::array<Decision, subsets_2d>, 2> nearest;
        for (int half = 0; half < 2; ++half) {
            Vek16sc base;
            VekDvBranchPoint slots[8];
            veksGetVarPointDV_16sc(&received[half], &base, slots, POINTLABEL.data(), states);
            // Each of the first four slots names the candidate for one 2D subset. Its steps are
            // doubled, scaled and added to `base`, and only then is the distance taken, in double.
            for (int s = 0; s < subsets_2d; ++s) {
                const Vek16sc steps = vek_dv_candidate_steps[slots[s].candidate];
                const PackedCplx16 point = base + in_signal_units({2 * steps.re, 2 * steps.im});
                const double dx = received[half].re - point.re, dy = received[half].im - point.im;
                nearest[half][s] = {dx * dx + dy * dy, {point, point}};
            }
        }
        // As the decoder pairs them: a 4D subset is two pairs of 2D subsets, half the subsets apart.
        std::array<Decision, 2 * branches> subsets;
        for (int m = 0; m < 2 * branches; ++m) {
            // The sync bit swaps each even subset with the odd one after it. For m = 5 and a sync
            // bit of 0, a = 1 and b = 2, so the pairs are (1, 2) and (3, 0); a sync bit of 1 makes
            // the subset 4, with a = 1 and b = 1, so (1, 1) and (3, 3).
            const int subset = m ^ sync_bit, a = subset >> 2, b = (subset + a) & 3;
            const auto pair = [&](int x, int y) {
                const Decision &first = nearest[0][x & 3], &second = nearest[1][y & 3];
                return Decision{first.metric + second.metric, {first.points[0], second.points[0]}};
            };
            const Decision one = pair(a, b), other = pair(a + 2, b + 2);
            subsets[m] = other.metric < one.metric ? other : one;
        }

        step_ = (step_ + 1) % depth_;
        Row& row = rows_[static_cast<std::size_t>(step_)];
        std::array<double, states> sums;
        sums.fill(HUGE_VAL);
        for (int state = 0; state < states; ++state) {
            for (int branch = 0; branch < branches; ++branch) {
                const int next = next_state_[state * branches + branch];
                const Decision& subset = subsets[2 * branch + (state & 1)];
                // An infinite sum never passes this test, so a state not yet reached keeps its
                // infinite metric and no path leads through its stale row entry. On a tie the
                // branch tried first stays.
                if (metrics_[state] + subset.metric >= sums[next]) continue;
                sums[next] = metrics_[state] + subset.metric;
                row[next] = {state, subset.points};
            }
        }
        const int best = static_cast<int>(std::ranges::min_element(sums) - sums.begin());
        // Taking the best sum from all of them leaves their differences alone and stops the
        // metrics growing over millions of pairs.
        for (int state = 0; state < states; ++state) metrics_[state] = sums[state] - sums[best];
        if (filled_ < depth_ - 1) {
            ++filled_;
            return std::nullopt;
        }
        // From the best state, depth - 1 links lead back to the oldest row of the ring. At depth
        // 16 the first 15 calls return nothing, and the sixteenth goes from row 15 to row 0 and
        // returns the first pair.
        int state = best, at = step_;
        for (int n = 0; n < depth_ - 1; ++n) {
            state = rows_[static_cast<std::size_t>(at)][state].from;
            at = (at + depth_ - 1) % depth_;
        }
        return rows_[static_cast<std::size_t>(at)][state].points;
    }

private:
    struct Survivor {
        int from;
        SymbolPair points;
    };
    using Row = std::array<Survivor, states>;

    int depth_;
    std::vector<Row> rows_;
    std::array<u8, states * branches> next_state_{};
    std::array<double, states> metrics_{};
    // `step_` starts at -1 so that the first call writes row 0; `filled_` counts the calls without
    // a decision and stops at `depth_` - 1.
    int step_ = -1, filled_ = 0;
};

// Wrong decisions within this many pairs of each other are one event.
constexpr std::size_t event_gap = 20;

// The decisions come some pairs late; those that belong to `sent` are found from the first few.
std::size_t error_events(const std::vector<SymbolPair>& sent, const std::vector<SymbolPair>& decided) {
    // The lag with the fewest mismatches over up to 2000 pairs wins, the smallest on a tie. The
    // exact decoders' lists begin with the first pair sent, so theirs should be 0.
    std::size_t lag = 0, fewest = SIZE_MAX;
    for (std::size_t d = 0; d < 80 && d < decided.size(); ++d) {
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < 2000 && i + d < decided.size(); ++i) wrong += decided[i + d] != sent[i];
        if (wrong < fewest) fewest = wrong, lag = d;
    }
    std::size_t events = 0;
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i + lag < decided.size() && i < sent.size(); ++i) {
        if (decided[i + lag] == sent[i]) continue;
        // The gap runs from the last wrong pair, not from the start of the event. Errors at 100,
        // 115, 130 and 150 make two events: 130 still belongs to the first, but 150 is 20 pairs
        // on.
        if (!last || i - *last >= event_gap) ++events;
        last = i;
    }
    return events;
}

// Encodes random bits from a fixed seed, so every run sends the same pairs. Whole mapping frames
// are added, so the result may run somewhat past `count`.
std::vector<SymbolPair> random_pairs(V34CodecParams& params, std::size_t count) {
    V34EncoderState state;
    InitEncoder(params, state);
    std::mt19937 random(7);
    std::vector<SymbolPair> pairs;
    while (pairs.size() < count) {
        const MappingFrame frame = Parser(
            params, state.position.mapping_frame, [&](int n) { return low_bits_of(random(), n); }, [] { return 0u; });
        const FrameSymbols symbols = Encoder(frame, params, state);
        for (int i = 0; i < mapping_frame_symbols; i += 2) pairs.push_back({symbols[i], symbols[i + 1]});
    }
    return pairs;
}

void decoder_events(benchmark::State& state) {
    // At 80 the share is 0.8: with a variance of v in each part, the error 128 * 2v = 256v must
    // equal 0.8 * v34_bad_mse.
    const double share = static_cast<double>(state.range(0)) / 100;
    constexpr int minutes = 30;
    for (auto _ : state) {
        V34CodecParams params{};
        params.symbol_rate = baud_3429;
        params.rate = 10;
        params.trellis_states = states;
        // This comes after the three fields above are set and before `params` goes to the encoder
        // and the superframe position.
        _vcpSetConnectionParam(params);
        const std::vector<SymbolPair> sent = random_pairs(params, static_cast<std::size_t>(minutes * pairs_per_minute));

        // The data mode's error is the mean square of both parts, times 128.
        std::normal_distribution<double> noise(0, std::sqrt(share * v34_bad_mse / 256));
        std::mt19937 random(11);
        auto ours = std::make_unique<V34ViterbiState>();
        _vcpInitViterbiDecoder(*ours, states);
        // Depths of 16 and 64 pairs: the first matches the decoder's own, the second shows what a
        // longer traceback would gain.
        ExactDecoder same_depth(states), deeper(4 * states);
        std::vector<SymbolPair> decided_ours, decided_same, decided_deeper;
        SuperframePosition position = start_of_b1(params);
        int pair_in_frame = 0;
        for (const SymbolPair& pair : sent) {
            SymbolPair received;
            // The noise is rounded to whole signal units before any decoder sees it, so all three
            // work on identical input and differ only in their decisions.
            for (int half = 0; half < 2; ++half)
                received[half] = pair[half] + cplx16(static_cast<i16>(std::lround(noise(random))),
                                                     static_cast<i16>(std::lround(noise(random))));
            // The sync bit is read before the position moves on, and the position advances once
            // per mapping frame. It must keep step with the encoder's frames, or the decoders
            // would look for the wrong subsets.
            const int sync_bit = superframe_sync_bit(params, position, pair_in_frame);
            if (++pair_in_frame == mapping_frame_pairs) {
                pair_in_frame = 0;
                position.advance(params);
            }
            if (const auto decisions = _vcpGetViterbiData(received, sync_bit, *ours); decisions.delayed)
                decided_ours.push_back(*decisions.delayed);
            if (const auto decision = same_depth.run(received, sync_bit)) decided_same.push_back(*decision);
            if (const auto decision = deeper.run(received, sync_bit)) decided_deeper.push_back(*decision);
        }
        // Averaged over 30 minutes, about 3.09 million pairs, so a single event shows as 0.033 per
        // minute.
        state.counters["events_per_minute"] = static_cast<double>(error_events(sent, decided_ours)) / minutes;
        state.counters["exact_per_minute"] = static_cast<double>(error_events(sent, decided_same)) / minutes;
        state.counters["exact_deeper_per_minute"] = static_cast<double>(error_events(sent, decided_deeper)) / minutes;
    }
}
// One iteration is enough: it already spans the 30 minutes, and with fixed seeds another would
// repeat the same data and noise.
BENCHMARK(decoder_events)
    ->ArgName("percent_of_step_down")
    ->Arg(70)
    ->Arg(80)
    ->Arg(85)
    ->Arg(90)
    ->Arg(95)
    ->Arg(100)
    ->Arg(110)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
