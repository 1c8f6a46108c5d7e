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
// Where the processor has 256-bit lanes, playing gathers eight line samples at a time from rows padded with zeros, and
// capturing keeps each row beside the next, four floats of one and then four of the other, so that one wide product
// takes both rows' terms of four samples. Each sum is then taken in the order of the four-float loops, and the results
// are the same to the bit.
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
          paired_(widest_lanes() == LaneWidth::eight ? 2 * phases * width_ : 0),
          padded_(paired_.empty() ? 0 : (phases + 1) * padded_width()) {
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
        if (!padded_.empty())
            for (int phase = 0; phase <= phases; ++phase)
                std::copy_n(&table_[phase * width_], width_, &padded_[phase * padded_width() + row_padding]);
    }

    // Adds a pulse to `track` for each sample of a period, `step` line samples apart from `first` on.
    void play(Track& track, std::span<const std::int16_t> samples, double first, double step, float scale) const {
        for (std::size_t i = 0; i < samples.size(); ++i)
            if (samples[i] != 0) add(track, first + step * static_cast<double>(i), scale * samples[i]);
    }

    // The same, gathered: each eight line samples take the terms of every pulse that reaches them, in the order of
    // the samples played, and so end as `play` leaves them. A pulse that does not reach a lane adds a zero there,
    // from the zeros around each padded row, which leaves the lane as it is. Adding the pulses one after the other
    // into the track would have each wait for the last one's stores, which overlap its loads. Two groups of eight
    // are summed side by side, over the pulses that reach either, so that their chains of additions overlap.
    [[gnu::target("avx2")]] void play_wide(Track& track, std::span<const std::int16_t> samples, double first,
                                           double step, float scale) const {
        thread_local std::vector<Played> played;
        played.clear();
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (samples[i] == 0) continue;
            const Placement at = place(first + step * static_cast<double>(i));
            const float amplitude = scale * samples[i], late = amplitude * at.blend;
            played.push_back({at.start, &padded_[at.phase * padded_width() + row_padding], amplitude - late, late});
        }
        if (played.empty()) return;
        const LineIndex begin = played.front().start, end = played.back().start + width_;
        float* const signal = track.at(begin, static_cast<std::size_t>(end - begin) + wide_lane_count).data();
        std::size_t earliest = 0, latest = 0;
        for (LineIndex at = begin; at < end; at += 2 * wide_lane_count) {
            const bool both = at + wide_lane_count < end;
            while (played[earliest].start + width_ <= at) ++earliest;
            while (latest < played.size() && played[latest].start < at + (both ? 2 : 1) * wide_lane_count) ++latest;
            WideLanes* const out = reinterpret_cast<WideLanes*>(signal + (at - begin));
            if (both) {
                WideLanes low = out[0], high = out[1];
                for (std::size_t k = earliest; k < latest; ++k) {
                    const Played& pulse = played[k];
                    const WideLanes* const early = reinterpret_cast<const WideLanes*>(pulse.row + (at - pulse.start));
                    const WideLanes* const late =
                        reinterpret_cast<const WideLanes*>(pulse.row + padded_width() + (at - pulse.start));
                    const WideLanes* const early_high =
                        reinterpret_cast<const WideLanes*>(pulse.row + wide_lane_count + (at - pulse.start));
                    const WideLanes* const late_high = reinterpret_cast<const WideLanes*>(
                        pulse.row + padded_width() + wide_lane_count + (at - pulse.start));
                    low += pulse.early * *early + pulse.late * *late;
                    high += pulse.early * *early_high + pulse.late * *late_high;
                }
                out[0] = low;
                out[1] = high;
            } else {
                WideLanes sum = *out;
                for (std::size_t k = earliest; k < latest; ++k) {
                    const Played& pulse = played[k];
                    const WideLanes* const early = reinterpret_cast<const WideLanes*>(pulse.row + (at - pulse.start));
                    const WideLanes* const late =
                        reinterpret_cast<const WideLanes*>(pulse.row + padded_width() + (at - pulse.start));
                    sum += pulse.early * *early + pulse.late * *late;
                }
                *out = sum;
            }
        }
    }

    // Each sample of a period, `step` line samples apart from `first` on, from the pulse that ends at its instant.
    void capture(Track& track, std::span<std::int16_t> samples, double first, double step, float scale) const {
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const Placement at = place(first + step * static_cast<double>(i) - length);
            samples[i] = card_sample(scale * correlate(signal_at(track, at), at));
        }
    }

    // The same, four samples together so that their chains of additions overlap.
    [[gnu::target("avx2")]] void capture_wide(Track& track, std::span<std::int16_t> samples, double first, double step,
                                              float scale) const {
        std::size_t i = 0;
        for (; i + 4 <= samples.size(); i += 4) correlate_wide<4>(track, samples.subspan(i, 4), first, i, step, scale);
        for (; i < samples.size(); ++i) correlate_wide<1>(track, samples.subspan(i, 1), first, i, step, scale);
    }

    const double length;  // in line samples

private:
    static constexpr int phases = 128;

    // Where a pulse that starts between two line samples falls: its first line sample, its row and the blend of that
    // row with the next.
    struct Placement {
        LineIndex start;
        int phase;
        float blend;
    };

    Placement place(double start) const {
        const double whole = std::floor(start);
        const double position = (start - whole) * phases;
        const int phase = std::min(static_cast<int>(position), phases - 1);
        return {static_cast<LineIndex>(whole) + 1, phase, static_cast<float>(position - phase)};
    }
    Lanes* signal_at(Track& track, const Placement& at) const {
        return reinterpret_cast<Lanes*>(track.at(at.start, width_).data());
    }

    // A pulse of `play_wide`'s: its padded row, and the amplitudes of that row and the next.
    struct Played {
        LineIndex start;
        const float* row;
        float early, late;
    };
    // Zeros before and after each padded row: enough for a pulse that starts before either of two groups of eight
    // lanes ends, or ends before either begins.
    static constexpr int row_padding = 2 * wide_lane_count;
    int padded_width() const { return width_ + 2 * row_padding; }

    void add(Track& track, double start, float amplitude) const {
        const Placement at = place(start);
        Lanes* const signal = signal_at(track, at);
        const float late = amplitude * at.blend, early = amplitude - late;
        const Lanes *early_row = row(at.phase), *late_row = row(at.phase + 1);
        for (int i = 0; i < width_ / lane_count; ++i) signal[i] += early * early_row[i] + late * late_row[i];
    }

    float correlate(const Lanes* signal, const Placement& at) const {
        const Lanes *early_row = row(at.phase), *late_row = row(at.phase + 1);
        Lanes early{}, late{};
        for (int i = 0; i < width_ / lane_count; ++i) {
            early += signal[i] * early_row[i];
            late += signal[i] * late_row[i];
        }
        return sum_blended(early, late, at.blend);
    }

    // `correlate` for `count` samples from the `first` + `index`th on, eight floats to a lane: the early row's terms in
    // the low half, the late row's in the high.
    template <int count>
    [[gnu::always_inline]] void correlate_wide(Track& track, std::span<std::int16_t> out, double first,
                                               std::size_t index, double step, float scale) const {
        Placement at[count];
        const Lanes* signal[count];
        const WideLanes* pairs[count];
        WideLanes both[count] = {};
        for (int k = 0; k < count; ++k) {
            at[k] = place(first + step * static_cast<double>(index + k) - length);
            signal[k] = signal_at(track, at[k]);
            pairs[k] = paired_row(at[k].phase);
        }
        for (int i = 0; i < width_ / lane_count; ++i)
            for (int k = 0; k < count; ++k)
                both[k] += __builtin_shufflevector(signal[k][i], signal[k][i], 0, 1, 2, 3, 0, 1, 2, 3) * pairs[k][i];
        for (int k = 0; k < count; ++k)
            out[k] =
                card_sample(scale * sum_blended(__builtin_shufflevector(both[k], both[k], 0, 1, 2, 3),
                                                __builtin_shufflevector(both[k], both[k], 4, 5, 6, 7), at[k].blend));
    }

    static float sum_blended(Lanes early, Lanes late, float blend) {
        const Lanes sum = early + blend * (late - early);
        return sum[0] + sum[1] + sum[2] + sum[3];
    }
    static std::int16_t card_sample(float value) {
        return static_cast<std::int16_t>(std::lrint(std::clamp(value, -32768.0f, 32767.0f)));
    }

    const Lanes* row(int phase) const { return reinterpret_cast<const Lanes*>(&table_[phase * width_]); }
    const WideLanes* paired_row(int phase) const {
        return reinterpret_cast<const WideLanes*>(&paired_[2 * phase * width_]);
    }

    int width_;
    std::vector<float> table_;
    std::vector<float> paired_;  // the rows two by two, where wide lanes are used
    std::vector<float> padded_;  // the rows with `row_padding` zeros before and after each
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
        pulse_->play(jack_.sent, samples, period_start_, step_, scale);
}

void Converter::capture(std::span<std::int16_t> samples, float gain) {
    jack_.network.hear(jack_, period_end());
    const float scale = gain * rms_of_0dbm_;
    if (lanes_ == LaneWidth::eight)
        pulse_->capture_wide(jack_.heard, samples, period_start_, step_, scale);
    else
        pulse_->capture(jack_.heard, samples, period_start_, step_, scale);
}

}  // namespace rig
