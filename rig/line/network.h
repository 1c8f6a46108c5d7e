// What the direct line and the exchange have in common: a clock, impairments, and jacks to plug equipment into.
//
// A network computes what each jack hears up to a given time from what all jacks have sent until then. Equipment must
// therefore be served in order of time, and must have sent its signal for a stretch of time before that stretch passes.
// A jack's `heard` track is complete only when its equipment asks for it with `hear`: a network with many jacks may
// fill it in longer stretches than the ones it decides in.
#pragma once

#include "rig/line/line_time.h"
#include "rig/line/settings.h"
#include "rig/line/track.h"

#include <vector>

namespace rig {

class Network;

// One subscriber's pair of wires.
class Jack {
public:
    explicit Jack(Network& owner) : network(owner) {}

    // Closes or opens the loop at the time `when`, which must be the present.
    void set_hook(bool off_hook, Ticks when);
    bool off_hook() const { return off_hook_; }

    Network& network;
    Track sent;
    Track heard;
    double clock_ppm = 0;    // error of the equipment's sample clock; the network sets it from its settings
    bool ringing = false;    // ringing voltage is on the line now
    bool four_wire = false;  // digital equipment: it has no hybrid, so it neither hears nor causes an echo
    int number = 0;          // its line's number, on an exchange

private:
    bool off_hook_ = false;
};

// Equipment that has no owner to serve it, and is woken by the network instead.
class Clocked {
public:
    virtual Ticks next_wake() const = 0;
    virtual void wake() = 0;

protected:
    ~Clocked() = default;
};

class Network {
public:
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    // Runs the network, and all that is attached, up to `time`. A time already passed does nothing.
    void advance_to(Ticks time);
    Ticks now() const { return now_; }

    // The same, and then completes what `jack` has heard up to `time`.
    void hear(Jack& jack, Ticks time) {
        advance_to(time);
        complete(jack);
    }

    void attach(Clocked& equipment) { attached_.push_back(&equipment); }
    void detach(Clocked& equipment) { std::erase(attached_, &equipment); }

    // From now on, for `duration`, every receiver gets noise at this level.
    void noise_burst(double dbm, Ticks duration);
    // From now on, for `duration`, the connection is cut.
    void drop_out(Ticks duration) { drop_out_end_ = now_ + duration; }

    // May be changed at any time, in mid-call too.
    LineSettings settings;

protected:
    explicit Network(const LineSettings& initial) : settings(initial) {}
    ~Network() = default;

    // Decides the next `count` samples of every jack's `heard` track, and may fill them in.
    virtual void carry(LineIndex first, int count) = 0;
    // Fills in what has been decided for this jack and not yet filled.
    virtual void complete(Jack&) {}
    // The jack's hook has just been set.
    virtual void hook_set(Jack&) {}

    // `steady` with any noise burst or drop-out that is in progress.
    LineSettings disturbed(LineSettings steady) const;

private:
    friend class Jack;

    void carry_to(Ticks time);

    std::vector<Clocked*> attached_;
    Ticks now_ = 0;
    LineIndex carried_ = 0;
    double burst_dbm_ = 0;
    Ticks burst_end_ = 0;
    Ticks drop_out_end_ = 0;
};

}  // namespace rig
