// Both directions use one band-limited pulse, 28 codec samples long. Playing a sample adds a copy of the pulse to the
// line, starting at that sample's instant; capturing one correlates the line with the copy that ends at its instant. No
// filter state is kept, so the rate and the clock can change at any period's edge.
#include "rig/line/converter.h"

#include "rig/line/kaiser.h"
#include "rig/line/lanes.h"

#include <algorithm>
#include <map>
#include <numbers>

namespace rig {
namespace {

// Keeps the pulse's whole spectrum below the line's 8 kHz, which makes echo time-invariant in the codec's clock.
constexpr double highest_cutoff_hz = 5500;
constexpr double kaiser_beta = 6.8;

}  // namespace

// The pulse sampled at the line's rate, tabulated for starts between two line samples and interpolated between those.
//
// Where the processor has 256-bit lanes, each row is also kept beside the next, four floats of one and then four of
// the other, so that one wide product takes both rows' terms of four samples. Each lane then does what it does with
// the rows apart, in the same order, and the results are the same to the bit.
class Converter::Pulse {
public:
    static const Pulse& of(SampleRate rate) {
        static std::map<int, Pulse> designed;
        return designed.try_emplace(rate.ticks, rate).first->second;
    }

    explicit Pulse(SampleRate rate)
        : length(2.0 * delay_samples * rate.ticks / ticks_per_line_sample),
          width_((static_cast<int>(length) / lane_count + 1) * lane_count),
          table_((phases + 1) * width_),
          paired_(widest_lanes() == LaneWidth::eight ? 2 * phases * width_ : 0) {
        const double cutoff = std::min(rate.hz() / 2, highest_cutoff_hz) / line_rate;
        for (int phase = 0; phase <= phases; ++phase) {
            for (int tap = 0; tap < width_; ++tap) {
                const double t = tap + 1 - static_cast<double>(phase) / phases - length / 2;
                const double x = 2 * std::numbers::pi * cutoff * t;
                const double sinc = x == 0 ? 1 : std::sin(x) / x;
                table_[phase * width_ + tap] =
                    static_cast<float>(2 * cutoff * sinc * kaiser(2 * t / length, kaiser_beta));
            }
        }
        for (std::size_t at = 0; at < paired_.size(); ++at) {
            const std::size_t phase = at / (2 * width_), lane = at % lane_count;
            const std::size_t group = at % (2 * width_) / (2 * lane_count), late = at / lane_count % 2;
            paired_[at] = table_[(phase + late) * width_ + group * lane_count + lane];
        }
    }

    // Adds a pulse to `track` for each sample of a period, `step` line samples apart from `first` on.
    template <LaneWidth width>
    [[gnu::always_inline]] void play(Track& track, std::span<const std::int16_t> samples, double first, double step,
                                     float scale) const {
        for (std::size_t i = 0; i < samples.size(); ++i)
            if (samples[i] != 0) add<width>(track, first + step * static_cast<double>(i), scale * samples[i]);
    }
    [[gnu::target("avx2")]] void play_wide(Track& track, std::span<const std::int16_t> samples, double first,
                                           double step, float scale) const {
        play<LaneWidth::eight>(track, samples, first, step, scale);
    }

    // Each sample of a period, `step` line samples apart from `first` on, from the pulse that ends at its instant.
    template <LaneWidth width>
    [[gnu::always_inline]] void capture(Track& track, std::span<std::int16_t> samples, double first, double step,
                                        float scale) const {
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const double instant = first + step * static_cast<double>(i);
            const float value = scale * correlate<width>(track, instant - length);
            samples[i] = static_cast<std::int16_t>(std::lrint(std::clamp(value, -32768.0f, 32767.0f)));
        }
    }
    [[gnu::target("avx2")]] void capture_wide(Track& track, std::span<std::int16_t> samples, double first, double step,
                                              float scale) const {
        capture<LaneWidth::eight>(track, samples, first, step, scale);
    }

    const double length;  // in line samples

private:
    static constexpr int phases = 128;

    struct Placement {
        Lanes* signal;
        int phase;
        float blend;
    };

    Placement place(Track& track, double start) const {
        const double whole = std::floor(start);
        const double position = (start - whole) * phases;
        const int phase = std::min(static_cast<int>(position), phases - 1);
        return {reinterpret_cast<Lanes*>(track.at(static_cast<LineIndex>(whole) + 1, width_).data()), phase,
                static_cast<float>(position - phase)};
    }

    template <LaneWidth width>
    [[gnu::always_inline]] void add(Track& track, double start, float amplitude) const {
        const Placement at = place(track, start);
        const float late = amplitude * at.blend, early = amplitude - late;
        const int groups = width_ / lane_count;
        if constexpr (width == LaneWidth::eight) {
            const WideLanes amplitudes = {early, early, early, early, late, late, late, late};
            const WideLanes* pairs = paired_row(at.phase);
            for (int i = 0; i < groups; ++i) {
                const WideLanes terms = amplitudes * pairs[i];
                at.signal[i] += __builtin_shufflevector(terms, terms, 0, 1, 2, 3) +
                                __builtin_shufflevector(terms, terms, 4, 5, 6, 7);
            }
        } else {
            const Lanes *early_row = row(at.phase), *late_row = row(at.phase + 1);
            for (int i = 0; i < groups; ++i) at.signal[i] += early * early_row[i] + late * late_row[i];
        }
    }

    template <LaneWidth width>
    [[gnu::always_inline]] float correlate(Track& track, double start) const {
        const Placement at = place(track, start);
        const int groups = width_ / lane_count;
        Lanes early{}, late{};
        if constexpr (width == LaneWidth::eight) {
            WideLanes both{};
            const WideLanes* pairs = paired_row(at.phase);
            for (int i = 0; i < groups; ++i)
                both += __builtin_shufflevector(at.signal[i], at.signal[i], 0, 1, 2, 3, 0, 1, 2, 3) * pairs[i];
            early = __builtin_shufflevector(both, both, 0, 1, 2, 3);
            late = __builtin_shufflevector(both, both, 4, 5, 6, 7);
        } else {
            const Lanes *early_row = row(at.phase), *late_row = row(at.phase + 1);
            for (int i = 0; i < groups; ++i) {
                early += at.signal[i] * early_row[i];
                late += at.signal[i] * late_row[i];
            }
        }
        const Lanes sum = early + at.blend * (late - early);
        return sum[0] + sum[1] + sum[2] + sum[3];
    }

    const Lanes* row(int phase) const { return reinterpret_cast<const Lanes*>(&table_[phase * width_]); }
    const WideLanes* paired_row(int phase) const {
        return reinterpret_cast<const WideLanes*>(&paired_[2 * phase * width_]);
    }

    int width_;
    std::vector<float> table_;
    std::vector<float> paired_;  // the rows two by two, where wide lanes are used
};

Converter::Converter(Jack& jack, SampleRate rate, float rms_of_0dbm, LaneWidth lanes)
    : jack_(jack), rate_(rate), rms_of_0dbm_(rms_of_0dbm), lanes_(lanes) {
    start(jack.network.now());
}

void Converter::start(Ticks time) {
    period_start_ = period_end_ = static_cast<double>(time) / ticks_per_line_sample;
    pulse_ = &Pulse::of(rate_);
}

Ticks Converter::period_end() const { return std::llround(period_end_ * ticks_per_line_sample); }

void Converter::play(std::span<const std::int16_t> samples, float gain) {
    pulse_ = &Pulse::of(rate_);
    step_ = rate_.ticks / (ticks_per_line_sample * (1 + jack_.clock_ppm * 1e-6));
    period_start_ = period_end_;
    period_end_ += step_ * static_cast<double>(samples.size());

    const float scale = gain * static_cast<float>(step_) / rms_of_0dbm_;
    if (lanes_ == LaneWidth::eight)
        pulse_->play_wide(jack_.sent, samples, period_start_, step_, scale);
    else
        pulse_->play<LaneWidth::four>(jack_.sent, samples, period_start_, step_, scale);
}

void Converter::capture(std::span<std::int16_t> samples, float gain) {
    jack_.network.hear(jack_, period_end());
    const float scale = gain * rms_of_0dbm_;
    if (lanes_ == LaneWidth::eight)
        pulse_->capture_wide(jack_.heard, samples, period_start_, step_, scale);
    else
        pulse_->capture<LaneWidth::four>(jack_.heard, samples, period_start_, step_, scale);
}

}  // namespace rig
