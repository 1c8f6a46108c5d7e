#include "modem/datapump/lowspeed/v32/echo_canceller.h"

#include <memory>

#include "modem/common/fixed_point.h"
#include "modem/datapump/dsp/filters.h"

namespace k41::pump::v32 {

void V32EchoCanceller::InitEc(int near_delay) {
    std::construct_at(this);  // too large to copy from the stack
    near_.delay = far_.delay = near_delay;
}

void V32EchoCanceller::place_far_window(int symbols_after_near) {
    far_.delay = std::clamp(near_.delay + symbols_after_near, near_.delay, history_symbols);
}

void V32EchoCanceller::EcBufferUpdate(Iq turned_symbol) {
    for (u32 at = 2 * (written_++ % history_symbols); at < history_.size(); at += 2 * history_symbols) {
        history_[at] = wrap16(turned_symbol.i);
        history_[at + 1] = wrap16(turned_symbol.q);
    }
}

const i16* V32EchoCanceller::window_of(const Section& section) const {
    return &history_[2 * ((written_ - section.delay) % history_symbols)];
}

i32 V32EchoCanceller::EchoCancel(i32 received, int phase) {
    const auto estimate = [&](const Section& section) {
        return Fir16x16(window_of(section), section.taps[phase].data(), window);
    };
    const i16 residue = sat16(received + round_shift(estimate(near_) + estimate(far_), 15));

    if (step != frozen) {
        const i16 correction = wrap16(round_shift(step * residue, 15));
        for (Section* section : {&near_, &far_}) {
            const i16* __restrict sent = window_of(*section);
            auto& accumulators = section->accumulators[phase];
            for (int k = 0; k < window; ++k) accumulators[k] += sent[k] * correction;
            for (int k = 0; k < window; ++k) section->taps[phase][k] = wrap16(accumulators[k] >> 16);
        }
    }
    return output_on ? residue : received;
}

}  // namespace k41::pump::v32
