// Pulse shaping in polyphase form, for every transmitter that sends a shaped carrier a symbol at a time. A pulse that
// spans `Symbols` symbol periods, sampled `phases` times in each, is cut into one set of taps for each sample of the
// period. Each sample is then the last `Symbols` symbols through the taps of its place in the period, so that no work
// goes on the zeros that would lie between symbols at the sampling rate.
#pragma once

#include <array>
#include <span>

#include "modem/datapump/lowspeed/qam/equaliser.h"

namespace k41::pump {

template <int Symbols, int MaxPhases>
struct PolyphasePulse {
    std::array<std::array<i16, Symbols>, MaxPhases> taps{};  // for each sample of the period, the oldest symbol's first
    int phases = MaxPhases;                                  // samples in a symbol period
};

// Cuts up a pulse that is given in time order: its first `phases` taps weigh the newest symbol.
template <int Symbols, int MaxPhases>
constexpr PolyphasePulse<Symbols, MaxPhases> polyphase(std::span<const i16> pulse, int phases = MaxPhases) {
    PolyphasePulse<Symbols, MaxPhases> cut{.phases = phases};
    for (int k = 0; k < std::ssize(pulse); ++k) cut.taps[k % phases][Symbols - 1 - k / phases] = pulse[k];
    return cut;
}

// The symbols under the pulse and the place in the present one's period. A transmitter whose levels were set on
// truncated products drops `ProductShift` bits from each product before the sum.
template <int Symbols, int ProductShift = 0>
class PulseShaper {
public:
    // The next sample, unscaled. At the start of a period `next_symbol()` gives the symbol that the period carries.
    template <int MaxPhases, class NextSymbol>
    constexpr Iq next(const PolyphasePulse<Symbols, MaxPhases>& pulse, NextSymbol&& next_symbol) {
        if (phase_ == 0) push(next_symbol());
        const Iq sample = at(pulse, phase_);
        if (++phase_ == pulse.phases) phase_ = 0;
        return sample;
    }

    // For a transmitter whose place in the period is also kept by others, such as an echo canceller that works by
    // it: that transmitter pushes each symbol itself and names the sample of the period it wants.
    constexpr void push(Iq symbol) { symbols_.push(symbol); }
    template <int MaxPhases>
    constexpr Iq at(const PolyphasePulse<Symbols, MaxPhases>& pulse, int phase) const {
        return shaped(pulse.taps[phase]);
    }

    // As though `symbol` had always been sent; the next sample starts a period.
    constexpr void fill(Iq symbol) {
        for (int k = 0; k < Symbols; ++k) push(symbol);
        phase_ = 0;
    }

private:
    constexpr Iq shaped(std::span<const i16, Symbols> taps) const {
        if constexpr (ProductShift == 0) {
            return symbols_.filter(taps);
        } else {
            Iq sum;
            for (int k = 0; k < Symbols; ++k)
                sum += Iq{taps[k] * symbols_.i()[k] >> ProductShift, taps[k] * symbols_.q()[k] >> ProductShift};
            return sum;
        }
    }

    IqLine<Symbols> symbols_;
    int phase_ = 0;
};

}  // namespace k41::pump
