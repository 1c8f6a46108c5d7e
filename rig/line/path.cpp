// The far signal is delayed, shifted in frequency and jittered in phase, distorted and jittered in level; the far echo
// joins it; the two are band-limited, shaped by the attenuation and delay distortion, and attenuated; then the near
// echo, the noise and the clicks are added.
#include "rig/line/path.h"

#include "rig/line/cycles.h"
#include "rig/line/fir.h"
#include "rig/line/kaiser.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <numbers>
#include <tuple>

namespace rig {
namespace {

using std::numbers::pi;

constexpr int hilbert_reach = 128;  // line samples each side: true quadrature from about 120 Hz up
constexpr int channel_filter_order = 8;
constexpr double four_tone_dbm = -10;  // the level of the test signal that the distortion is measured with

// The Hilbert transformer, whose even taps are zero, as terms from the earliest sample that it reaches: each odd tap
// adds its sample before the output and takes away its sample after, in that order from the nearest out.
constexpr int hilbert_first = hilbert_reach - 1;  // the earliest sample, before the output's own
const std::array<FirTerm, hilbert_reach>& hilbert_terms() {
    static const auto terms = [] {
        std::array<FirTerm, hilbert_reach> values;
        for (int k = 1; k < hilbert_reach; k += 2) {
            const auto tap = static_cast<float>(2 / (pi * k) * kaiser(static_cast<double>(k) / hilbert_reach, 6));
            values[k - 1] = {hilbert_first - k, tap};
            values[k] = {hilbert_first + k, -tap};
        }
        return values;
    }();
    return terms;
}

void add_scaled(std::span<float> sum, std::span<const float> samples, float gain) {
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += gain * samples[i];
}

bool silent(std::span<const float> samples) {
    return std::ranges::all_of(samples, [](float sample) { return sample == 0; });
}

}  // namespace

const Path::Gains& Path::gains_for(const LineSettings& settings) {
    const Gains levels{settings.loss_db, settings.far_echo_db, settings.near_echo_db, settings.noise_dbm};
    if (std::tie(levels.loss_db, levels.far_echo_db, levels.near_echo_db, levels.noise_dbm) ==
        std::tie(gains_.loss_db, gains_.far_echo_db, gains_.near_echo_db, gains_.noise_dbm))
        return gains_;
    gains_ = levels;
    gains_.loss = from_db(-settings.loss_db);
    gains_.far_echo = from_db(-settings.loss_db - settings.far_echo_db);
    gains_.near_echo = from_db(-settings.near_echo_db);
    // White over the line's 8 kHz, so half of its power lies in the 4 kHz over which it is measured.
    gains_.noise = from_db(settings.noise_dbm) * std::numbers::sqrt2_v<float>;
    return gains_;
}

void Path::carry(const LineSettings& settings, Jack* far, Jack& near, LineIndex first, int count) {
    const Gains& gains = gains_for(settings);
    if (settings.band != band_) {
        band_ = settings.band;
        sections_ = design(band_);
        shaping_ = &shaping_for(band_);
    }
    const std::span<float> heard = near.heard.at(first, count);
    std::ranges::fill(heard, 0.0f);

    if (far && !settings.cut) {
        // The shaping filter's output at `first` comes from what goes into it `lead` samples later.
        const int lead = shaping_->lead;
        const LineIndex ahead = first + lead;
        const std::span<float> unshaped = shaping_->taps.empty() ? heard : unshaped_.at(ahead, count);
        std::ranges::fill(unshaped, 0.0f);

        const int delay = line_samples(settings.delay_ms);
        const bool shifted = settings.carrier_offset_hz != 0 || settings.jitter.phase_degrees != 0;
        // The far signal's delay: the one asked for, or more when the filters need it.
        const int far_lag = std::max(delay, lead + (shifted ? hilbert_reach : 0));
        if (shifted)
            add_shifted(settings.carrier_offset_hz, &settings.jitter, carrier_phase_, far->sent, ahead - far_lag, ahead,
                        1, unshaped);
        else
            add_scaled(unshaped, far->sent.at(ahead - far_lag, count), 1);
        distort(settings, ahead, unshaped);

        if (!near.four_wire && !far->four_wire) {
            // The far hybrid is at the other end of the same path: its echo takes what the far signal takes, twice.
            const int echo_delay = 2 * far_lag;
            if (settings.far_echo_offset_hz != 0)
                add_shifted(settings.far_echo_offset_hz, nullptr, far_echo_phase_, near.sent,
                            ahead - std::max(echo_delay, lead + hilbert_reach), ahead, gains.far_echo, unshaped);
            else
                add_scaled(unshaped, near.sent.at(ahead - std::max(echo_delay, lead), count), gains.far_echo);
        }
        filter(unshaped);
        if (!shaping_->taps.empty()) {
            const std::size_t length = shaping_->taps.size();
            fir_sums(
                shaping_->terms,
                unshaped_.at(ahead - static_cast<LineIndex>(length - 1), count + length - 1 + fir_overreach).data(),
                heard);
        }
        for (float& sample : heard) sample *= gains.loss;
    }
    if (!near.four_wire) add_scaled(heard, near.sent.at(first, count), gains.near_echo);
    noise_.add_to(heard, gains.noise);
    clicks_.add_to(heard, first, settings.clicks);
}

// Single-sideband modulation by the offset and the phase jitter.
void Path::add_shifted(double offset_hz, const Jitter* jitter, double& phase, Track& source, LineIndex centre_index,
                       LineIndex at, float gain, std::span<float> out) {
    const std::size_t reach = out.size() + 2 * hilbert_reach;
    const float* centre = source.at(centre_index - hilbert_reach, reach + fir_overreach).data() + hilbert_reach;
    const double step = 2 * pi * offset_hz / line_rate;
    // Silence turned is silence, and adds nothing; only the phase goes on.
    if (silent({centre - hilbert_reach, reach})) {
        for (std::size_t i = 0; i < out.size(); ++i) phase += step;
    } else {
        quadrature_.resize(out.size());
        fir_sums(hilbert_terms(), centre - hilbert_first, quadrature_);
        const double swing = jitter ? jitter->phase_degrees / 2 * pi / 180 : 0;  // radians, peak
        const std::size_t count = out.size();
        angles_.resize(count);
        turns_.resize(count);
        if (swing != 0) {
            LineCycle& cycle = LineCycle::of(jitter->phase_hz);
            cycle.sines(at, angles_);
            for (std::size_t i = 0; i < count; ++i, phase += step) angles_[i] = phase + swing * angles_[i];
            cycle.rotations(at, angles_, turns_);
        } else {
            for (std::size_t i = 0; i < count; ++i, phase += step)
                turns_[i] = {std::cos(phase + 0.0), std::sin(phase + 0.0)};  // as the jitter's angle would be
        }
        for (std::size_t i = 0; i < count; ++i)
            out[i] += gain * static_cast<float>(centre[i] * turns_[i].cos - quadrature_[i] * turns_[i].sin);
    }
    phase = std::remainder(phase, 2 * pi);
}

// The products come from a square and a cube. For four tones of peak a each, k x^2 puts a product of peak k a^2 at
// each of the four sums and four differences of a high and a low tone, so each second-order band holds 2 k^2 a^4. With
// u = k a^2, k x^3 puts 3/2 u a at each high + high - low (two of them) and 3/4 u a at each 2 high - low (four), so the
// third-order band holds 27/8 u^2 a^2; it also adds 21/4 u a to each tone, so that the signal that is measured against
// the products has a power of 2 (g a)^2, with g = 1 + 21/4 u. A weak signal passes unchanged.
void Path::distort(const LineSettings& settings, LineIndex at, std::span<float> far_signal) {
    const Harmonics& harmonics = settings.harmonics;
    if (harmonics.second_db < no_distortion || harmonics.third_db < no_distortion) {
        const double a = from_db(four_tone_dbm) / std::numbers::sqrt2;  // each tone's peak
        // From 2 (g a)^2 / (27/8 u^2 a^2) = R: g / u = sqrt(27/16 R).
        const double third_root = std::sqrt(16.0 / 27);
        const double u =
            harmonics.third_db < no_distortion ? third_root / (from_db(harmonics.third_db) - 5.25 * third_root) : 0;
        const double g = 1 + 5.25 * u;
        // From 2 (g a)^2 / (2 k^2 a^4) = R: k = g / (a sqrt(R)).
        const double square = harmonics.second_db < no_distortion ? g * from_db(-harmonics.second_db) / a : 0;
        const double cube = u / (a * a);
        for (float& sample : far_signal) {
            const double x = sample;
            sample += static_cast<float>(square * x * x + cube * x * x * x);
        }
    }
    const Jitter& jitter = settings.jitter;
    if (jitter.amplitude_percent != 0) {
        const double swing = jitter.amplitude_percent / 200;  // peak, of the mean
        std::vector<double>& sines = angles_;
        sines.resize(far_signal.size());
        LineCycle::of(jitter.amplitude_hz).sines(at, sines);
        for (std::size_t i = 0; i < far_signal.size(); ++i) far_signal[i] *= static_cast<float>(1 + swing * sines[i]);
    }
}

// Each sample goes through every section before the next comes in, so that the sections' recursions overlap. Each
// section rounds its output to a float, as the next one's input.
template <std::size_t count>
void Path::filter_through(std::span<Biquad> sections, std::span<float> samples) {
    double s1[count], s2[count];
    for (std::size_t j = 0; j < count; ++j) s1[j] = sections[j].s1, s2[j] = sections[j].s2;
    for (float& sample : samples) {
        float value = sample;
#pragma GCC unroll 6
        for (std::size_t j = 0; j < count; ++j) {
            const Biquad& f = sections[j];
            const double x = value + 1e-20;  // keeps silence from decaying into slow denormal numbers
            const double y = f.b0 * x + s1[j];
            s1[j] = f.b1 * x - f.a1 * y + s2[j];
            s2[j] = f.b2 * x - f.a2 * y;
            value = static_cast<float>(y);
        }
        sample = value;
    }
    for (std::size_t j = 0; j < count; ++j) sections[j].s1 = s1[j], sections[j].s2 = s2[j];
}

void Path::filter(std::span<float> samples) {
    switch (sections_.size()) {
    case 0: return;
    case 1: return filter_through<1>(sections_, samples);
    case 2: return filter_through<2>(sections_, samples);
    case 3: return filter_through<3>(sections_, samples);
    case 4: return filter_through<4>(sections_, samples);
    case 5: return filter_through<5>(sections_, samples);
    case 6: return filter_through<6>(sections_, samples);
    default: std::abort();  // `design` makes no more
    }
}

// Butterworth sections by the bilinear transform: at most the high-pass, the channel bank's four and the roll-off.
std::vector<Path::Biquad> Path::design(const BandShape& band) {
    const auto warped = [](double hz) { return std::tan(pi * hz / line_rate); };
    const auto second_order = [](double k, double damping, double b0, double b1) {
        const double a0 = 1 + damping * k + k * k;
        return Biquad{b0 / a0, b1 / a0, b0 / a0, 2 * (k * k - 1) / a0, (1 - damping * k + k * k) / a0};
    };

    std::vector<Biquad> sections;
    if (band.low_edge_hz > 0) sections.push_back(second_order(warped(band.low_edge_hz), std::numbers::sqrt2, 1, -2));
    if (const double k = warped(band.high_edge_hz); k > 0)
        for (int pole = 1; pole < channel_filter_order; pole += 2)
            sections.push_back(second_order(k, 2 * std::sin(pi * pole / (2 * channel_filter_order)), k * k, 2 * k * k));
    if (const double k = warped(band.roll_off_hz); k > 0)
        sections.push_back({k / (1 + k), k / (1 + k), 0, (k - 1) / (1 + k), 0});
    return sections;
}

}  // namespace rig
