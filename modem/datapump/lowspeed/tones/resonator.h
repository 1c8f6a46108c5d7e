// The two halves of the simplest tone detector: a two-pole resonator, and a level follower with hysteresis.
#pragma once

#include "modem/common/types.h"

namespace k41::pump {

struct Resonator {
    i32 c0, c1;  // the feedback, halved, in Q31
    i32 gain;
    int gain_shift;  // the input is scaled by gain / 2^gain_shift
    i32 y1 = 0, y2 = 0;
};

// This and `LpFilter` are the tone helpers that no detector of this pump calls: a resonator ahead of a detector,
// and a level follower with hysteresis.
constexpr i32 tone_pre_fil(Resonator& r, i32 x) {
    const i64 half = (i64{r.y1} * r.c0 >> 31) + (i64{r.y2} * r.c1 >> 31) + (i64{x} * r.gain << (15 - r.gain_shift));
    r.y2 = r.y1;
    r.y1 = static_cast<i32>(2 * half);
    return r.y1 >> 16;
}

struct LevelFollower {
    int smoothing;  // shift
    i32 on, off;
    u16 bit;  // its own among the flags
    i32 level = 0;
};

// Gives the mean magnitude, and keeps the follower's bit of `flags` up to date.
constexpr i32 LpFilter(LevelFollower& f, i16 x, u16& flags) {
    const i32 wide = x << 16;
    f.level += ((wide < 0 ? ~wide : wide) >> f.smoothing) - (f.level >> f.smoothing);
    const i32 level = f.level >> 16;
    if (level >= f.on) flags |= f.bit;
    if (level < f.off) flags &= static_cast<u16>(~f.bit);
    return level;
}

}  // namespace k41::pump
