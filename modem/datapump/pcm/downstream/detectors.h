// Detectors for the digital modem's fixed sequences. None of them minds the line's polarity.
#pragma once

#include "modem/datapump/pcm/downstream/decoder.h"

namespace k41::pump {

// Sd has a period of six symbols, and Sd-bar is its negative. Works on unequalised samples.
class SdDetector {
public:
    // True from the moment Sd, having lasted a while, turns into Sd-bar.
    bool V90SdDetRun(i16 sample);

private:
    static constexpr int lag = 12;

    DelayLine<i16, lag> past_;
    i32 last_sum_ = 0, last_difference_ = 0;
    i32 alike_ = 0, unlike_ = 0;  // energy of the signal plus, and minus, itself two periods ago
    int steady_symbols_ = 0;
};

// R is the signs + + + - - -, and R-bar the reverse.
class RDetector {
public:
    void arm() { *this = {}; }

    // Symbol by symbol, for Ri.
    void add_sign(bool negative) {
        changes_ = changes_ << 1 | (negative != last_sign_);
        last_sign_ = negative;
    }
    bool sees_r() const { return (changes_ & five_frames) == r_changes; }
    // Four frames after the reversal, which is when R-bar ends.
    bool sees_r_bar() const { return (changes_ & five_frames & ~one_frame) == r_bar_changes; }

    // Frame by frame, for Rd and Rt, which use each slot's largest point.
    bool V90DecRdt(const SlicedFrame& sliced, const PerSlot<ReferencePoints>& references);
    // True at the first frame whose signs are, all but one at most, opposite to the last frame's.
    bool V90DecRd_(const SlicedFrame& sliced);

private:
    static constexpr u32 one_frame = 0b111111, five_frames = 0x3FFFFFFF;
    static constexpr u32 r_changes = 0b100100'100100'100100'100100'100100;
    static constexpr u32 r_bar_changes = 0b100100'000100'100100'100100'000000;

    u32 changes_ = ~0u;  // of sign, newest in bit 0
    bool last_sign_ = false;
    u32 last_frame_signs_ = one_frame;
};

// Jd-bar and Jp-bar: twelve zeros where the next J frame would begin.
class JBarDetector {
public:
    bool v9xJx_barDetector(bool bit) {
        zeros_ = bit ? 0 : zeros_ + 1;
        position_ = (position_ + 1) % j_frame_bits;
        return position_ == j_bar_bits && zeros_ >= j_bar_bits;
    }

private:
    static constexpr int j_frame_bits = 72, j_bar_bits = 12;

    int position_ = 0, zeros_ = 0;
};

// Ed: two data frames of zeros where the next MP, SUVd or CPd would begin.
class EdDetector {
public:
    void arm(int frames_per_message) { *this = {}, period_ = frames_per_message; }

    bool V90DecEd(FrameBits frame) {
        const bool found = first_was_zero_ && frame.bits == 0;
        first_was_zero_ = position_ == 0 && frame.bits == 0;
        position_ = (position_ + 1) % period_;
        return found;
    }

private:
    int period_ = 1, position_ = 0;
    bool first_was_zero_ = false;
};

}  // namespace k41::pump
