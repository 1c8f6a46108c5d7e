// Handles on the library's filters. The memory behind them is allocated once, at the pump's first start-up; a handle
// may be copied freely, and only its owner releases it.
#pragma once

#include <span>

#include "modem/common/fixed_point.h"
#include "modem/veks/veks.h"

namespace k41::pump {

// The library's taps are whole numbers; `shift` scales each output down.
class RealFir {
public:
    bool allocate(int max_taps);
    void release();
    void load(std::span<const i32> taps);  // and clears the delay line

    i16 run(i16 x, int shift = 15) {
        veksFIROne32s_16s_Sfs(x, &x, state_, shift);
        return x;
    }
    void run(std::span<const i16> in, std::span<i16> out, int shift = 15) {
        veksFIR32s_16s_Sfs(in.data(), out.data(), static_cast<int>(in.size()), state_, shift);
    }

private:
    u8* memory_ = nullptr;
    VekFirState* state_ = nullptr;
};

class ComplexFir {
public:
    bool allocate(int max_taps);
    void release();
    void load(std::span<const Vek32sc> taps);

    void run(std::span<Vek16sc> samples) {
        veksFIR32sc_16sc_ISfs(samples.data(), static_cast<int>(samples.size()), state_, 15);
    }

private:
    u8* memory_ = nullptr;
    VekFirState* state_ = nullptr;
};

// The shape of an adaptive filter: its taps lie `spacing` samples apart, and an error comes `lag` samples late.
struct LmsShape {
    int taps;
    int spacing;
    int lag;
};

// Only the high halves of the taps filter; the low halves gather the adaptation. Steps are Q15.
class ComplexLms {
public:
    bool allocate(LmsShape shape);
    void release();

    void set_taps(const Vek32sc* taps) { veksFIRLMSMRSetTaps32sc_16sc(state_, taps); }
    void get_taps(Vek32sc* taps) const { veksFIRLMSMRGetTaps32sc_16sc(state_, taps); }
    void set_step(int mu) { veksFIRLMSMRSetMu32sc_16sc(state_, mu); }
    void clear_taps() { set_taps(nullptr); }
    void clear_line() { veksFIRLMSMRSetDlyLine32sc_16sc(state_, nullptr, 0); }
    // All the samples it keeps, oldest first: those under the taps and the `lag` before them.
    void set_line(std::span<const Vek16sc> samples) { veksFIRLMSMRSetDlyLine32sc_16sc(state_, samples.data(), 0); }

    void push(Vek16sc x) { veksFIRLMSMRPutVal32sc_16sc(x, state_); }
    void adapt(Vek32sc error) { veksFIRLMSMRUpdateTaps32sc_16sc(error, state_); }
    // The same, for a caller that knows the step it gave: the library moves the taps by the error times the step in
    // whole units of the taps, and in data mode most errors round to no move at all, which need not be handed on.
    void adapt(Vek32sc error, int mu) {
        const auto moves = [mu](i32 part) { return k41::round_shift(part * mu, 15) != 0; };
        if (moves(error.re) || moves(error.im)) adapt(error);
    }
    Vek32sc output() const {
        Vek32sc y;
        veksFIRLMSMROne32sc_16sc(&y, state_);
        return y;
    }
    Vek32sc run(Vek16sc x) {
        Vek32sc y;
        veksFIRLMSMROneVal32sc_16sc(x, &y, state_);
        return y;
    }

    // The samples under the taps, oldest first.
    void get_window(LmsShape shape, std::span<Vek16sc> samples) const;

private:
    VekFirLmsMrState* state_ = nullptr;
};

// The library rounds each error times the step to a whole step of the taps, and a small error times a small step
// rounds to none: the jitter predictor's errors of a degree or two, at its data-mode step, would teach it nothing.
// So this one keeps the step itself and carries what each rounding leaves over to the next error, and the taps
// learn the errors' mean however small they are. That makes it a little more than a handle: the copy that runs
// holds the remainder.
class RealLms {
public:
    bool allocate(LmsShape shape);
    void release();

    void set_step(int mu) {
        mu_ = mu;
        remainder_ = 0;
    }
    void clear_taps() { veksFIRLMSMRSetTaps32s_16s(state_, nullptr); }
    void clear_line() { veksFIRLMSMRSetDlyLine32s_16s(state_, nullptr, 0); }

    // Steps the taps by error x step (Q15) times each sample, as the library does, but without losing the fraction.
    void adapt(i32 error);
    i32 run(i16 x) {
        i32 y;
        veksFIRLMSMROneVal32s_16s(x, &y, state_);
        return y;
    }

private:
    VekFirLmsMrState* state_ = nullptr;
    int mu_ = 0;
    i64 remainder_ = 0;  // of the steps taken so far, in 2^-15 of a whole step
};

}  // namespace k41::pump
