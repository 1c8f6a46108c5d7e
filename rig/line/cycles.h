// Sines of the line's time, sin(2 pi f t) at line sample t, and the rotations of phase jitter that follow them: each
// the formula's value to the bit, with the work saved where a value comes round again.
//
// Jitter needs them at every line sample of every path, which made them dearer than all the rest of the line. At a
// whole number of hertz the phase comes round again after `period` samples, so each value is kept in its place in the
// period beside the exact argument it was worked out from, and is taken again only for that same argument: rounding
// can leave a phase a period later a little different, and then the value is worked out anew. Every path of the
// thread shares the values, so both directions of a call, and the phase and the level of its jitter, work each out
// once.
#pragma once

#include <span>
#include <vector>

#include "rig/line/line_time.h"

namespace rig {

struct Rotation {
    double cos, sin;
};

class LineCycle {
public:
    // The values at `hz`, shared by every path of this thread.
    static LineCycle& of(double hz);

    // sin(2 pi hz t) for the line samples t from `first` on, one for each of `out`.
    void sines(LineIndex first, std::span<double> out);

    // The cosines and sines of `angles`: for the line samples from `first` on, each an angle worked out from that
    // sample's sine alone.
    void rotations(LineIndex first, std::span<const double> angles, std::span<Rotation> out);

private:
    explicit LineCycle(double hz);

    struct SineSlot {
        double turns, value;
    };
    struct RotationSlot {
        double angle;
        Rotation value;
    };

    int slot(LineIndex t) const { return static_cast<int>(((t % period_) + period_) % period_); }

    double hz_;
    int period_;  // 0 when the phase never comes round again within a second
    std::vector<SineSlot> sines_;
    std::vector<RotationSlot> rotations_;
};

}  // namespace rig
