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
class Converter::Pulse {
public:
    static const Pulse& of(SampleRate rate) {
        static std::map<int, Pulse> designed;
        return designed.try_emplace(rate.ticks, rate).first->second;
    }

    explicit Pulse(SampleRate rate)
        : length(2.0 * delay_samples * rate.ticks / ticks_per_line_sample),
          width_((static_cast<int>(length) / lane_count + 1) * lane_count),
          table_((phases + 1) * width_) {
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
    }

    void add(Track& track, double start, float amplitude) const {
        const Placement at = place(track, start);
        const float late = amplitude * at.blend, early = amplitude - late;
        for (int i = 0; i < width_ / lane_count; ++i) at.signal[i] += early * at.early[i] + late * at.late[i];
    }

    float correlate(Track& track, double start) const {
        const Placement at = place(track, start);
        Lanes early{}, late{};
        for (int i = 0; i < width_ / lane_count; ++i) {
            early += at.signal[i] * at.early[i];
            late += at.signal[i] * at.late[i];
        }
        const Lanes sum = early + at.blend * (late - early);
        return sum[0] + sum[1] + sum[2] + sum[3];
    }

    const double length;  // in line samples

private:
    static constexpr int phases = 128;

    struct Placement {
        Lanes* signal;
        const Lanes* early;
        const Lanes* late;
        float blend;
    };

    Placement place(Track& track, double start) const {
        const double whole = std::floor(start);
        const double position = (start - whole) * phases;
        const int phase = std::min(static_cast<int>(position), phases - 1);
        const float* row = &table_[phase * width_];
        return {reinterpret_cast<Lanes*>(track.at(static_cast<LineIndex>(whole) + 1, width_).data()),
                reinterpret_cast<const Lanes*>(row), reinterpret_cast<const Lanes*>(row + width_),
                static_cast<float>(position - phase)};
    }

    int width_;
    std::vector<float> table_;
};

Converter::Converter(Jack& jack, SampleRate rate, float rms_of_0dbm)
    : jack_(jack), rate_(rate), rms_of_0dbm_(rms_of_0dbm) {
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
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (samples[i] != 0)
            pulse_->add(jack_.sent, period_start_ + step_ * static_cast<double>(i), scale * samples[i]);
}

void Converter::capture(std::span<std::int16_t> samples, float gain) {
    jack_.network.hear(jack_, period_end());
    const float scale = gain * rms_of_0dbm_;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double instant = period_start_ + step_ * static_cast<double>(i);
        const float value = scale * pulse_->correlate(jack_.heard, instant - pulse_->length);
        samples[i] = static_cast<std::int16_t>(std::lrint(std::clamp(value, -32768.0f, 32767.0f)));
    }
}

}  // namespace rig
