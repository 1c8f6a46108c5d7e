#include "rig/server/pcm_upstream.h"

#include <algorithm>
#include <bit>
#include <numbers>
#include <numeric>

namespace rig::server {
namespace {

constexpr int bar_symbols = 24;
constexpr int reversal_lag = 3;  // by which the pattern detector is late
constexpr int known_trn1u_symbols = 2040;
constexpr int b1u_frames = 48;
constexpr int least_frame_bits = 36;
constexpr std::size_t most_points = 22;  // keeps a frame's number within 64 bits

std::uint64_t combinations(const PcmPlan& plan) {
    std::uint64_t product = 1;
    for (int symbol = 0; symbol < upstream_frame; ++symbol) product *= plan.modulus(symbol);
    return product;
}

// Codec levels from the smallest up, as long as their rms value stays within `rms`. Noise may carry a sample into the
// next step of the codec, and a robbed bit one step further, so points also keep some steps apart.
std::vector<int> choose_points(const TrunkSettings& trunk, double distance, double rms) {
    const int least_steps = trunk.robbed_slots ? 6 : 3;
    std::vector<int> points;
    double energy = 0;
    for (int ucode = 0, last = -least_steps; ucode < ucodes && points.size() < most_points; ++ucode) {
        const int level = level_of(trunk.law, ucode);
        const int gap = points.empty() ? 2 * level : level - points.back();
        if (gap < distance || ucode - last < least_steps || (trunk.robbed_slots && ucode % 2)) continue;
        if ((energy += level * level) > rms * rms * static_cast<double>(points.size() + 1)) break;
        points.push_back(level);
        last = ucode;
    }
    return points;
}

}  // namespace

PcmUpstream::PcmUpstream(BitSink sink, bool eight_levels)
    : Upstream(std::move(sink)), message_bits_(eight_levels ? 3 : 2) {
    runner_.start(run());
}

void PcmUpstream::take(double sample) {
    line_.push(static_cast<float>(sample));
    odd_sample_ = !odd_sample_;
    power_ += (line_[0] * line_[0] - power_) / 32;
    pattern_.take(line_[0]);
    runner_.tick();
}

float PcmUpstream::equalise(const Taps& filter) const {
    return std::transform_reduce(filter.begin(), filter.end(), &line_[0], 0.0f);
}

void PcmUpstream::adapt(Taps& filter, float error, float step) {
    const float correction = error * step / (taps * trained_power_);
    for (int k = 0; k < taps; ++k) filter[k] += correction * line_[k];
}

Script PcmUpstream::skip(int symbols) {
    while (symbols-- > 0) co_await runner_.next();
}

Script PcmUpstream::await_reversal() {
    do co_await runner_.next();
    while (!pattern_.reversed());
    ++patterns_ended;
}

double PcmUpstream::nyquist_component(int age) const {
    double sum = 0;
    for (int k = age; k < taps; ++k) sum += (k % 2 != odd_sample_) ? line_[k] : -line_[k];
    return sum;
}

// A third of Su's amplitude lies at 4 kHz. The codec sees the cosine of the timing error in it, and, once the analog
// modem has moved by half a symbol, the sine.
Script PcmUpstream::measure_timing() {
    constexpr int margin = 24;
    co_await await_reversal();
    const double cosine = nyquist_component(margin);
    co_await skip(bar_symbols + margin + taps);
    const double late = std::atan2(-nyquist_component(margin), cosine) / std::numbers::pi + 0.5;
    wanted_delay = std::ceil(late) - late;
}

// From the reversal that precedes TRN1u.
Script PcmUpstream::train() {
    trained_power_ = power_;
    equaliser_ = {};
    co_await skip(bar_symbols - reversal_lag + cursor);
    UpstreamScrambler source;
    for (int i = 0; i < known_trn1u_symbols; ++i) {
        adapt(equaliser_, (source.scramble(true) ? -1.0f : 1.0f) - equalise(equaliser_), 0.5f);
        co_await runner_.next();
    }
}

void PcmUpstream::receive_message_symbol(int bits) {
    const int magnitudes = 1 << (bits - 1);
    const float unit = 1 / std::sqrt(static_cast<float>(4 * magnitudes * magnitudes - 1) / 3);
    const float output = equalise(equaliser_);
    const int index = std::min(static_cast<int>(std::abs(output) / (2 * unit)), magnitudes - 1);
    const float error = std::copysign(static_cast<float>(2 * index + 1) * unit, output) - output;
    if (has_signal()) adapt(equaliser_, error, 0.04f);
    error_power_ += (error * error - error_power_) / 512;

    for (int i = 0; i < bits - 1; ++i) messages.take(scrambler_.descramble(index >> i & 1));
    messages.take(scrambler_.descramble(std::exchange(negative_, output < 0) != (output < 0)));
}

std::optional<PcmPlan> PcmUpstream::expect_data(const TrunkSettings& trunk, int highest_rate, int trellis_states) {
    constexpr double distance_over_noise = 12, unit_gain_word = 1 << 18;
    // With the prefilter in, points of this rms value go out at the power of the training signals.
    const double rms = 1 / std::sqrt(std::inner_product(equaliser_.begin(), equaliser_.end(), equaliser_.begin(), 0.0));

    PcmPlan plan{0, trellis_states, static_cast<int>(1.1 * unit_gain_word / rms), {}, {}};
    for (const float tap : equaliser_)
        plan.prefilter.push_back(static_cast<int>(std::lround(tap * unit_gain_word / plan.gain_word * 32768)));
    plan.points = choose_points(trunk, distance_over_noise * rms * std::sqrt(error_power_), rms);

    const int wanted_bits = highest_rate * upstream_frame / sample_rate_hz;
    plan.frame_bits = std::min(static_cast<int>(std::bit_width(combinations(plan))) - 1, wanted_bits) & ~1;
    return plan_ = plan.frame_bits >= least_frame_bits ? std::optional(plan) : std::nullopt;
}

// Points are numbered from -N to N - 1. A number's residue is a digit of the frame's value, first symbol lowest; after
// a value in the upper half the next is sent complemented.
void PcmUpstream::deliver_frame(const PcmPlan& plan, std::span<const int> numbers, bool& inverted) {
    std::uint64_t value = 0;
    for (int symbol = upstream_frame - 1; symbol >= 0; --symbol) {
        const int modulus = plan.modulus(symbol), number = numbers[symbol] >> (symbol % 4 == 3);
        value = value * modulus + (number + modulus) % modulus;
    }
    const std::uint64_t largest = combinations(plan) - 1, data = inverted ? largest - value : value;
    inverted ^= data > largest / 2;
    for (int i = 0; i < plan.frame_bits; ++i) deliver(scrambler_.descramble(data >> i & 1));
}

Script PcmUpstream::receive_data(PcmPlan plan) {
    Taps follower{};
    follower[cursor] = 1;
    co_await skip(cursor);
    scrambler_ = {};
    begin_data(plan.frame_bits * sample_rate_hz / upstream_frame, b1u_frames * plan.frame_bits);

    const std::vector<int>& points = plan.points;
    UpstreamTrellisDecoder trellis(plan.trellis_states, points);
    const long corrected_before = trellis_corrections;
    std::array<float, 4> group;
    std::array<int, upstream_frame> numbers;
    int decided = 0;  // symbols of the frame in `numbers`
    bool inverted = false;
    for (int symbol = 0; !hears_pattern() && has_signal(); symbol = (symbol + 1) % 4) {
        const float output = equalise(follower);
        const auto nearest =
            std::ranges::min_element(points, {}, [&](int point) { return std::abs(point - std::abs(output)); });
        const int index = static_cast<int>(nearest - points.begin());
        group[symbol] = output;

        const float error = std::copysign(static_cast<float>(*nearest), output) - output;
        adapt(follower, error, 0.02f);
        note_data_error(2 * error / static_cast<float>(index ? *nearest - nearest[-1] : 2 * *nearest));
        if (symbol == 3) {
            if (const auto four = trellis.take(group)) {
                std::ranges::copy(*four, numbers.begin() + decided);
                if ((decided += 4) == upstream_frame) deliver_frame(plan, numbers, inverted), decided = 0;
            }
            trellis_corrections = corrected_before + trellis.corrections();
        }
        co_await runner_.next();
    }
    end_data();
}

Script PcmUpstream::run() {
    co_await await_reversal();  // MD follows this Ru, and TRN1u the next
    co_await await_reversal();
    co_await train();
    messages.start(true, MessageReader::Expect::ja, upstream_frame);
    while (!messages.ja) {
        receive_message_symbol(1);
        co_await runner_.next();
    }

    co_await measure_timing();
    co_await await_reversal();
    co_await train();
    messages.start(true, MessageReader::Expect::cp, upstream_frame);
    while (!messages.followed_by(upstream_frame, false)) {
        receive_message_symbol(1);
        co_await runner_.next();
    }
    e1u_received = true;

    for (const int frame_bits = upstream_frame * message_bits_;;) {
        messages.start(true, MessageReader::Expect::cp, frame_bits);
        while (!messages.followed_by(frame_bits, false)) {
            receive_message_symbol(message_bits_);
            co_await runner_.next();
        }
        e_received = true;
        if (!plan_) continue;  // it was the E2u before a silence
        co_await receive_data(*std::exchange(plan_, {}));
        co_await await_reversal();
        co_await skip(bar_symbols + cursor);
    }
}

}  // namespace rig::server
