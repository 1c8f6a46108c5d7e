// What the two upstream receivers have in common, and what the call sees of either.
#pragma once

#include <complex>
#include <deque>
#include <functional>
#include <span>

#include "rig/server/history.h"
#include "rig/server/messages.h"
#include "rig/server/script.h"

namespace rig::server {

// S, Ru and Su all repeat after `Period` samples, and all end by turning into their own negative.
template <class Sample, int Period>
class PatternDetector {
public:
    void take(Sample sample) {
        constexpr double least_power = 100 * 100, memory = 24;
        past_.push(sample);
        const double likeness = std::real(sample * std::conj(past_[Period]));
        likeness_ += (likeness - likeness_) / memory;
        power_ += (std::norm(sample) - power_) / memory;

        const bool unlike = latest_(likeness) < -0.1 * power_;
        reversed_ = unlike && present();
        const bool holds = power_ > least_power && likeness_ > (present() ? 0.4 : 0.8) * power_;
        run_ = holds && !unlike ? run_ + 1 : 0;
    }

    bool present() const { return run_ > 16; }
    bool reversed() const { return reversed_; }  // at this sample, which is about the period's middle in the negative

private:
    History<Sample, Period + 1> past_;
    MovingMean<double, Period> latest_;
    double likeness_ = 0, power_ = 0;
    int run_ = 0;
    bool reversed_ = false;
};

class Upstream {
public:
    using BitSink = std::function<void(bool)>;

    explicit Upstream(BitSink sink) : sink_(std::move(sink)) {}
    Upstream(const Upstream&) = delete;
    virtual ~Upstream() = default;

    virtual void take(double sample) = 0;
    // The pattern with which the analog modem begins each of its turns.
    virtual bool hears_pattern() const = 0;

    int bits_per_second() const { return bits_per_second_; }
    bool in_data_mode() const { return in_data_mode_; }
    // Too many decisions in data mode have been close ones.
    bool struggles() const { return in_data_mode_ && data_error_ > 0.18; }

    MessageReader messages;
    int patterns_ended = 0;
    bool e_received = false;  // stays until it is reset

protected:
    void begin_data(int bits_per_second, int b1_bits) {
        bits_per_second_ = bits_per_second;
        b1_bits_left_ = b1_bits;
        data_error_ = 0;
        in_data_mode_ = true;
    }

    // The end of data is noticed late, so the last 40 ms are always held back, and dropped then.
    void deliver(bool bit) {
        if (b1_bits_left_ > 0) return void(--b1_bits_left_);
        held_.push_back(bit);
        if (std::ssize(held_) <= bits_per_second_ / 25) return;
        sink_(held_.front());
        held_.pop_front();
    }

    void end_data() {
        held_.clear();
        in_data_mode_ = false;
    }

    // As a fraction of the way to a wrong decision.
    void note_data_error(double fraction) { data_error_ += (fraction * fraction - data_error_) / 4096; }

    ScriptRunner runner_;
    UpstreamScrambler scrambler_;

private:
    BitSink sink_;
    std::deque<bool> held_;
    int bits_per_second_ = 0;
    int b1_bits_left_ = 0;
    double data_error_ = 0;
    bool in_data_mode_ = false;
};

}  // namespace rig::server
