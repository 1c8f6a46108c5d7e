// The V.32 echo canceller. It keeps the symbols sent, each turned by the carrier's phase, and models the echo of each
// of a symbol's three samples with a set of taps of its own, over two windows of that history: one at the delay of the
// local hybrid, one a round trip later.
//
// The taps adapt by the least mean squares, with a step that the training sets: coarse, then fine while the other modem
// is silent, and the least step of all while it sends, so that the taps still creep towards the echo without being
// thrown by a signal that they do not model.
//
// A carrier system on the far part of the connection shifts the far echo in frequency, which the taps, frozen in data,
// cannot follow. A phase loop of the far section's own compares the far estimate with what is heard once the near echo
// is gone, and turns the far window by the phase it finds.
#pragma once

#include <array>

#include "modem/datapump/dsp/filters.h"
#include "modem/datapump/lowspeed/v32/line_code.h"

namespace k41::pump::v32 {

// The phase error of an echo estimate against what is heard, in radians, Q31: the arc tangent of their cross product
// over the average power heard, held within 45 degrees. Where the echo is all there is, a small error is the angle
// from `heard` to `echo`. Where the far modem's signal drowns the echo, the error shrinks with the echo's share of the
// power, so that the loop slows down, and that signal, which the estimate does not resemble, averages out.
i32 GetPhaseDifference(Iq heard, Iq echo, i32 heard_power);

class FarEchoLoop {
public:
    // Q31, per radian of phase error and per sample; 0 stops the loop.
    i32 proportional_gain = 0;
    i32 integral_gain = 0;

    bool running() const { return proportional_gain != 0 || integral_gain != 0; }
    bool turning() const { return running() || phase_ != 0; }
    // The turn to give the far window, as a Q15 unit vector.
    Iq turn() const;
    // `heard` is the received sample less the near echo; `estimate` the far estimate and its quadrature, which model
    // the negated echo.
    void track(i32 heard, Iq estimate);
    // What is left of the phase after training is kept only while the integrator has found a frequency.
    void settle(i32 gain);

private:
    static constexpr int hilbert_delay = 9;
    static constexpr int power_shift = 8;  // the average's weight

    u32 phase_ = 0;  // 2^31 to the turn
    i32 integrator_ = 0;
    i32 heard_power_ = 0;
    DelayLine<i16, 2 * hilbert_delay + 1> heard_;
    DelayLine<Iq, hilbert_delay + 1> estimates_;
};

class V32EchoCanceller {
public:
    // Q15. The taps model the negated echo, hence the sign.
    enum Step : i32 { frozen = 0, least = -1, fine = -4096, coarse = -8192 };

    Step step = frozen;
    bool output_on = false;
    FarEchoLoop far_loop;

    // Forgets everything. The near window starts `near_delay` symbols back.
    void InitEc(int near_delay);
    void place_far_window(int symbols_after_near);

    void EcBufferUpdate(Iq turned_symbol);

    // Whether the far section has yet estimated an echo since InitEc.
    bool far_echo_estimated() const { return far_power_ != 0; }

    // Returns the received sample less its echo, and adapts; `phase` is the sample's place in its symbol.
    i32 EchoCancel(i32 received, int phase);

private:
    static constexpr int history_symbols = 4096;
    static constexpr int window_symbols = 32;
    static constexpr int window = 2 * window_symbols;  // I and Q in turn

    struct Section {
        std::array<std::array<i16, window>, samples_per_symbol> taps{};
        std::array<std::array<i32, window>, samples_per_symbol> accumulators{};  // the taps are their high halves
        int delay = 0;
    };

    const i16* window_of(const Section& section) const;
    const i16* far_window();
    static void adapt(Section& section, const i16* sent, int phase, i32 correction);

    std::array<i16, 2 * history_symbols + window> history_{};  // its first window is repeated at its end
    u32 written_ = 0;
    Section near_, far_;
    std::array<i16, window> turned_far_{};
    i64 far_power_ = 0;  // of the far estimate, averaged with a weight of 1/256 and kept 256 times over
};

}  // namespace k41::pump::v32
