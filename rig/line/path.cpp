// The far signal is delayed, shifted in frequency, band-limited and attenuated; then the echoes and the noise are
// added.
#include "rig/line/path.h"

#include "rig/line/kaiser.h"

#include <algorithm>
#include <array>
#include <numbers>
#include <tuple>

namespace rig {
namespace {

using std::numbers::pi;

constexpr int hilbert_reach = 128;  // line samples each side: true quadrature from about 120 Hz up
constexpr int channel_filter_order = 8;

// The odd taps 1, 3, 5 ... of a Hilbert transformer; the even ones are zero.
const std::array<float, hilbert_reach / 2>& hilbert_taps() {
    static const auto taps = [] {
        std::array<float, hilbert_reach / 2> values;
        for (int k = 1; k < hilbert_reach; k += 2)
            values[k / 2] = static_cast<float>(2 / (pi * k) * kaiser(static_cast<double>(k) / hilbert_reach, 6));
        return values;
    }();
    return taps;
}

void add_scaled(std::span<float> sum, std::span<const float> samples, float gain) {
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += gain * samples[i];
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
    const std::span<float> heard = near.heard.at(first, count);
    std::ranges::fill(heard, 0.0f);

    if (far && !settings.cut) {
        const int delay = line_samples(settings.delay_ms);
        if (settings.carrier_offset_hz != 0)
            add_shifted(settings.carrier_offset_hz, carrier_phase_, far->sent, first - std::max(delay, hilbert_reach),
                        1, heard);
        else
            std::ranges::copy(far->sent.at(first - delay, count), heard.begin());

        if (!near.four_wire && !far->four_wire) {
            const LineIndex echo_first = first - 2 * delay;
            if (settings.far_echo_offset_hz != 0)
                add_shifted(settings.far_echo_offset_hz, far_echo_phase_, near.sent,
                            std::min(echo_first, first - hilbert_reach), gains.far_echo, heard);
            else
                add_scaled(heard, near.sent.at(echo_first, count), gains.far_echo);
        }
        shape(settings.band, heard);
        for (float& sample : heard) sample *= gains.loss;
    }
    if (!near.four_wire) add_scaled(heard, near.sent.at(first, count), gains.near_echo);
    noise_.add_to(heard, gains.noise);
}

// Single-sideband modulation by the offset.
void Path::add_shifted(double offset_hz, double& phase, Track& source, LineIndex first, float gain,
                       std::span<float> out) {
    const auto& taps = hilbert_taps();
    const float* centre = source.at(first - hilbert_reach, out.size() + 2 * hilbert_reach).data() + hilbert_reach;
    quadrature_.assign(out.size(), 0.0f);
    for (int k = 1; k < hilbert_reach; k += 2) {
        add_scaled(quadrature_, {centre - k, out.size()}, taps[k / 2]);
        add_scaled(quadrature_, {centre + k, out.size()}, -taps[k / 2]);
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] += gain * static_cast<float>(centre[i] * std::cos(phase) - quadrature_[i] * std::sin(phase));
        phase += 2 * pi * offset_hz / line_rate;
    }
    phase = std::remainder(phase, 2 * pi);
}

void Path::shape(const BandShape& band, std::span<float> samples) {
    if (band != band_) sections_ = design(band_ = band);
    for (Biquad& f : sections_) {
        for (float& sample : samples) {
            const double x = sample + 1e-20;  // keeps silence from decaying into slow denormal numbers
            const double y = f.b0 * x + f.s1;
            f.s1 = f.b1 * x - f.a1 * y + f.s2;
            f.s2 = f.b2 * x - f.a2 * y;
            sample = static_cast<float>(y);
        }
    }
}

// Butterworth sections by the bilinear transform.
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
