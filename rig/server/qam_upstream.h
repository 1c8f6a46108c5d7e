// Receives V.90's upstream: V.34's signal at 3200 baud on the low carrier. The data decoder is the modem's.
//
// The trunk shifts no frequencies, so carrier and symbols keep the same clock, and one loop recovers both: the phase
// error steers the sampling instant. That also carries the receiver through the two long silences of phase 3.
#pragma once

#include "modem/datapump/v34/coding/decoder.h"
#include "rig/server/upstream.h"

namespace rig::server {

class QamUpstream final : public Upstream {
public:
    QamUpstream(BitSink sink, bool sixteen_points);

    void take(double sample) override;
    bool hears_pattern() const override { return pattern_.present(); }

    // The highest rate that the last training symbols promise, times 2400 bit/s; at least 2.
    int best_rate() const;
    // How to decode what follows the next E.
    void expect_data(const QamPlan& plan) { plan_ = plan; }

private:
    using Point = std::complex<float>;

    static constexpr int filter_taps = 48;
    static constexpr int equaliser_taps = 48;  // half a symbol apart
    static constexpr int equaliser_delay = equaliser_taps / 4;

    Script run();
    Script skip_to_end_of_s_bar();
    Script train();
    Script receive_data(QamPlan plan);
    void receive_message_symbol(bool sixteen_points);

    Point demodulate() const;
    Point equalise() const;
    void adapt(Point output, Point decision);
    bool has_signal() const { return power_ > 0.1f * trained_power_; }

    bool sixteen_points_;
    std::optional<QamPlan> plan_;

    History<float, filter_taps> line_;
    double next_instant_ = 0;  // in samples from now
    double clock_error_ = 0;   // in samples for each symbol
    int half_symbols_ = 0;
    History<Point, equaliser_taps> baseband_;
    PatternDetector<Point, 8> pattern_;  // two periods of S: on a sloped loop its reversal is slow
    bool reversed_ = false;
    float power_ = 0, trained_power_ = 0;

    std::array<Point, equaliser_taps> taps_{};
    int adaptations_ = 0;
    double error_power_ = 0;
    int quadrant_ = 0;

    k41::pump::V34DecoderState decoder_{};
};

}  // namespace rig::server
