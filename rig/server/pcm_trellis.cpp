/*
 * Recovers the point numbers of each group of four line symbols by a soft-decision Viterbi search.
 * take() cuts the samples down to one candidate per class, builds a branch for each subset and
 * parity, extends the survivor of each encoder state and, once enough steps are held, traces back
 * to the oldest one. Path metrics and the ring of steps persist between calls, so groups must
 * arrive in order and without gaps.
 */
#include "rig/server/pcm_trellis.h"

#include <algorithm>
#include <limits>

#include "modem/datapump/v34/coding/constellation.h"

namespace rig::server {
namespace {

constexpr double unreachable = std::numeric_limits<double>::infinity();

int subset_of(const UpstreamTrellisDecoder::Numbers& n) {
    const auto label = [](int x, int y) { return k41::pump::subset_label({2 * x + 1, 2 * y + 1}); };
    return k41::pump::Y4Y3Y2Y1[label(n[0], n[1])][label(n[2], n[3])];
}

}  // namespace

UpstreamTrellisDecoder::UpstreamTrellisDecoder(int states, std::vector<int> points)
    : states_(states), points_(std::move(points)), history_(delay + 1) {}

// The negative numbers mirror the others, with no zero between: 0 gives points_[0], -1 gives
// -points_[0] and -N gives -points_[N - 1].
int UpstreamTrellisDecoder::level(int number) const { return number >= 0 ? points_[number] : -points_[-number - 1]; }

void UpstreamTrellisDecoder::nearest_by_class(float sample, std::array<int, 4>& numbers,
                                              std::array<double, 4>& distances) const {
    distances.fill(unreachable);
    const int size = static_cast<int>(points_.size());
    for (int number = -size; number < size; ++number) {
        const double distance = (sample - level(number)) * (sample - level(number));
        // The mask works for negative numbers too: -1 falls in class 3 and -2 in class 2, so two
        // levels are enough to fill all four classes.
        if (double& best = distances[number & 3]; distance < best) best = distance, numbers[number & 3] = number;
    }
}

std::optional<UpstreamTrellisDecoder::Numbers> UpstreamTrellisDecoder::take(const std::array<float, 4>& samples) {
    std::array<std::array<int, 4>, 4> candidates;
    std::array<std::array<double, 4>, 4> distances;
    for (int k = 0; k < 4; ++k) nearest_by_class(samples[k], candidates[k], distances[k]);

    // The best way to each subset, for either parity.
    std::array<std::array<Branch, subsets>, 2> branches;
    for (auto& by_subset : branches) by_subset.fill({unreachable, {}});
    for (int classes = 0; classes < 256; ++classes) {
        Numbers numbers;
        double metric = 0;
        for (int k = 0; k < 4; ++k) {
            // Two bits choose the class of each symbol, the first symbol lowest: 27 picks classes
            // 3, 2, 1 and 0.
            const int c = classes >> (2 * k) & 3;
            numbers[k] = candidates[k][c];
            metric += distances[k][c];
        }
        Branch& branch = branches[(numbers[0] + numbers[1] + numbers[2] + numbers[3]) & 1][subset_of(numbers)];
        if (metric < branch.metric) branch = {metric, numbers};
    }

    // Overwrites the oldest step, which the previous call has already decided.
    Step& step = history_[steps_ % history_.size()];
    for (int k = 0; k < 4; ++k)
        step.nearest[k] = candidates[k][std::ranges::min_element(distances[k]) - distances[k].begin()];

    std::array<double, most_states> next;
    next.fill(unreachable);
    for (int state = 0; state < states_; ++state) {
        for (int subset = 0; subset < subsets; ++subset) {
            const Branch& branch = branches[state & 1][subset];
            const int to = k41::pump::_vcpGetEncoderPoint(states_, state, subset);
            if (const double metric = metrics_[state] + branch.metric; metric < next[to]) {
                next[to] = metric;
                step.from[to] = state;
                step.numbers[to] = branch.numbers;
            }
        }
    }
    // Only differences between metrics matter, and taking the least away keeps them from growing
    // without limit.
    const double least = *std::min_element(next.begin(), next.begin() + states_);
    for (int state = 0; state < states_; ++state) metrics_[state] = next[state] - least;
    ++steps_;
    if (steps_ <= delay) return std::nullopt;

    // Back along the best survivor to the oldest step held.
    int state = static_cast<int>(std::min_element(metrics_.begin(), metrics_.begin() + states_) - metrics_.begin());
    // Each `from` names the state before its step, so after 16 hops `state` is the one that the
    // oldest step led to. The first decision comes with the 17th call.
    for (long back = steps_ - 1; back > steps_ - 1 - delay; --back)
        state = history_[back % history_.size()].from[state];
    const Step& oldest = history_[(steps_ - 1 - delay) % history_.size()];
    const Numbers decided = oldest.numbers[state];
    for (int k = 0; k < 4; ++k) corrections_ += decided[k] != oldest.nearest[k];
    return decided;
}

}  // namespace rig::server
