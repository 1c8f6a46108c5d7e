/*
 * Steps the call one sample at a time: `exchange` feeds the receivers, resumes the script for one
 * level, and then checks the deadline and the caller's tone before time moves on. A retrain swaps
 * the script and goes back to the start-up receivers. The link is serviced, and the status
 * refreshed from it, every 10 ms.
 */
#include "rig/server/call.h"

#include <numbers>

namespace rig::server {

Call::Call(Jack& jack, const ServerOptions& options, ServerStatus& status, std::int64_t time)
    : jack_(jack), options_(options), status_(status), time_(time), link_(options.lapm) {
    status_ = {};
    runner_.start(answer(10));
}

int Call::exchange(int heard) {
    listen(heard);
    // A tick in which the script sends nothing must give silence, not the last level again.
    sending_ = 0;
    runner_.tick();
    supervise();
    if (++time_ % samples(10) == 0) {
        link_.every_10_ms();
        status_.lapm = link_.uses_lapm();
        status_.bad_frames = link_.bad_frames();
        if (pcm_) status_.trellis_corrections = pcm_->trellis_corrections;
    }
    return sending_;
}

void Call::listen(int heard) {
    tone_meter_.take(heard);
    if (upstream_) return upstream_->take(heard);
    v21_.take(heard);
    dpsk_.take(heard, time_);
}

void Call::supervise() {
    const bool late = time_ == deadline_;
    if (late) note("time-out");
    // A time-out ends the call while there is no upstream receiver, but starts a retrain once
    // there is one.
    if (hang_up_ || (late && !upstream_))
        runner_.stop();
    else if (upstream_ && (late || tone_meter_.lasted(40)))
        restart(retrain());
}

void Call::restart(Script script) {
    runner_.start(std::move(script));
    // With this cleared, `listen` feeds the V.21 and DPSK receivers again, and `supervise` no
    // longer takes the tone for a new retrain.
    upstream_ = nullptr;
    dpsk_ = {};
    tone_meter_ = ToneMeter(2400);
    link_.interrupt();
}

// A limit of 0 is none.
void Call::enter(Phase phase, std::string_view step, double time_limit_s) {
    status_.phase = phase;
    // For example, 2.5 s is 20000 samples from now.
    deadline_ = time_limit_s > 0 ? time_ + samples(1000 * time_limit_s) : -1;
    note(step);
}

void Call::note(std::string_view step) const {
    if (options_.trace) options_.trace(step);
}

Script Call::silence(double ms) {
    for (int i = 0; i < samples(ms); ++i) co_await send(0);
}

Script Call::run_v34(V34Fallback::Start start) {
    enter(Phase::training, "V.34", 0);
    status_.modulation = ServerStatus::Modulation::v34;
    for (V34Fallback modem(jack_, start); modem.serve(link_);) {
        status_.phase = modem.connected() ? Phase::data : Phase::training;
        status_.downstream_bps = modem.downstream_bps();
        status_.upstream_bps = modem.upstream_bps();
        co_await silence(10);
    }
}

// With an rms value of 1, and no jump in phase from one frequency to the next.
double Call::oscillate(double hz) {
    phase_ = std::fmod(phase_ + 2 * std::numbers::pi * hz / sample_rate_hz, 2 * std::numbers::pi);
    return std::numbers::sqrt2 * std::sin(phase_);
}

}  // namespace rig::server
