// The V.32 echo canceller. It keeps the symbols sent, each turned by the carrier's phase, and models the echo of each
// of a symbol's three samples with a set of taps of its own, over two windows of that history: one at the delay of the
// local hybrid, one a round trip later.
#pragma once

#include <array>

#include "modem/datapump/lowspeed/v32/line_code.h"

namespace k41::pump::v32 {

class V32EchoCanceller {
public:
    // Q15. The taps model the negated echo, hence the sign.
    enum Step : i32 { frozen = 0, fine = -4096, coarse = -8192 };

    Step step = frozen;
    bool output_on = false;

    // Forgets everything. The near window starts `near_delay` symbols back.
    void InitEc(int near_delay);
    void place_far_window(int symbols_after_near);

    void EcBufferUpdate(Iq turned_symbol);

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

    std::array<i16, 2 * history_symbols + window> history_{};  // its first window is repeated at its end
    u32 written_ = 0;
    Section near_, far_;
};

}  // namespace k41::pump::v32
