// Receives V.92's upstream. The analog modem follows the network's clock, so there is none to recover; the receiver
// only tells it, in Jp, by how much to move its symbols onto the codec's sampling instants.
//
// An equaliser learns the loop from TRN1u, and CPd hands it to the analog modem as its prefilter, with points that are
// levels of the codec. In data mode a second equaliser, which starts as a plain delay, takes up what drifts. The
// trellis code is not decoded: the points stand far enough apart to do without.
#pragma once

#include "rig/server/pcm_trellis.h"
#include "rig/server/upstream.h"

namespace rig::server {

class PcmUpstream final : public Upstream {
public:
    PcmUpstream(BitSink sink, bool eight_levels);

    void take(double sample) override;
    bool hears_pattern() const override { return pattern_.present(); }

    // Designs the constellation for what follows the next E. Gives nothing if the line bears not even the least rate.
    std::optional<PcmPlan> expect_data(const TrunkSettings& trunk, int highest_rate, int trellis_states);

    std::optional<double> wanted_delay;  // in symbols, once Su has been measured
    bool e1u_received = false;
    long trellis_corrections = 0;  // over the call: symbols that the trellis code decided otherwise

private:
    static constexpr int taps = 96, cursor = 40;
    using Taps = std::array<float, taps>;

    Script run();
    Script skip(int symbols);
    Script await_reversal();
    Script measure_timing();
    Script train();
    Script receive_data(PcmPlan plan);
    void receive_message_symbol(int bits);
    void deliver_frame(const PcmPlan& plan, std::span<const int> numbers, bool& inverted);

    double nyquist_component(int age) const;
    float equalise(const Taps& filter) const;
    void adapt(Taps& filter, float error, float step);
    bool has_signal() const { return power_ > 0.05f * trained_power_; }

    int message_bits_;
    std::optional<PcmPlan> plan_;

    History<float, taps> line_;
    bool odd_sample_ = false;
    PatternDetector<float, frame_slots> pattern_;
    float power_ = 0, trained_power_ = 0;

    Taps equaliser_{};  // makes TRN1u +-1
    double error_power_ = 0;
    bool negative_ = false;
};

}  // namespace rig::server
