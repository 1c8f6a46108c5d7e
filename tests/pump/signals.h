// Test signals and measurements at the legacy pump's rate, in floating point, and one pump to try them on.
#pragma once

#include <cmath>
#include <complex>
#include <numbers>

#include "modem/common/fixed_point.h"
#include "rig/line/station.h"
#include "tests/support/pump_pair.h"

namespace test {

constexpr double pump_rate = 9600;
constexpr double peak_of_0dbm = 35'900;

inline double peak_of(double dbm) { return peak_of_0dbm * std::pow(10, dbm / 20); }
inline double sine(double hz, double seconds) { return std::sin(2 * std::numbers::pi * hz * seconds); }

// The component at one frequency, as a peak value and a phase.
template <class Samples>
std::complex<double> component(const Samples& samples, double hz, double rate = pump_rate) {
    std::complex<double> sum;
    double weights = 0;
    for (std::size_t n = 0; n < samples.size(); ++n) {
        const double weight = std::pow(sine(0.5, static_cast<double>(n) / samples.size()), 2);
        sum += std::polar(weight, -2 * std::numbers::pi * hz * n / rate) * static_cast<double>(samples[n]);
        weights += weight;
    }
    return 2.0 * sum / weights;
}

template <class Samples>
double dbm_at(const Samples& samples, double hz, double rate = pump_rate) {
    return 20 * std::log10(std::abs(component(samples, hz, rate)) / peak_of_0dbm + 1e-12);
}

inline std::span<const i16> between(const std::vector<i16>& samples, Duration from, Duration to) {
    return std::span(samples).subspan(from.at(pump_rate), (to - from).at(pump_rate));
}

// One pump, and at the other end of a lossless line a generator of any waveform.
class SignalBench : public PumpBench {
public:
    using Waveform = std::function<double(double seconds)>;  // a peak of 1 is 0 dBm

    explicit SignalBench(u64 seed = 1) : PumpBench({.loss_db = 0, .far_echo_db = rig::no_echo}, seed) { wait(20_ms); }

    // Returns when it has been sent.
    void play(Waveform waveform, double dbm, Duration time) {
        waveform_ = std::move(waveform);
        peak_ = rig::g711_0dbm * std::numbers::sqrt2 * rig::from_db(dbm);
        position_ = 0;
        wait(time);
        waveform_ = nullptr;
    }

    void play(std::initializer_list<double> tones, double dbm, Duration time) {
        const auto chord = [&](double t) {
            double sum = 0;
            for (const double hz : tones) sum += sine(hz, t);
            return sum;
        };
        play(chord, dbm, time);
    }

    std::vector<rig::BarePump::Bytes> take_reports(DpReplyId id) {
        std::vector<rig::BarePump::Bytes> payloads;
        for (const auto& report : std::exchange(modem.pump.reports, {})) {
            if (report.id == id) payloads.push_back(report.payload);
        }
        return payloads;
    }

    PumpEnd modem{*this, line.a, "modem"};

private:
    Waveform waveform_;
    double peak_ = 0;
    int position_ = 0;
    rig::Station generator_{line.b, [this](auto, auto send) {
                                if (!waveform_) return;
                                for (i16& sample : send)
                                    sample = k41::sat16(std::lround(peak_ * waveform_(position_++ / 8000.0)));
                            }};
};

}  // namespace test
