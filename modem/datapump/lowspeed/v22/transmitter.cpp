#include "modem/datapump/lowspeed/v22/transmitter.h"

#include "modem/common/fixed_point.h"
#include "modem/datapump/dsp/filter_design.h"
#include "modem/datapump/lowspeed/qam/carrier.h"

namespace k41::pump::v22 {
namespace {

constexpr i32 unit = 6144;

// The pulse peaks just below full scale.
constexpr auto v22bTxCoef = [] {
    constexpr double scale = 0.999 / design::root_raised_cosine_at(0, excess_bandwidth);
    std::array<i16, pulse_symbols * samples_per_symbol> pulse{};
    for (int k = 0; k < std::ssize(pulse); ++k) {
        const double t = static_cast<double>(k - std::ssize(pulse) / 2) / samples_per_symbol;
        pulse[k] = q15(scale * design::root_raised_cosine_at(t, excess_bandwidth));
    }
    return polyphase<pulse_symbols, samples_per_symbol>(pulse);
}();

// Returns the bits with the first on the line highest.
u32 scrambled(Scrambler& scrambler, u32 bits, int count) {
    u32 line = 0;
    for (int n = 0; n < count; ++n) line = line << 1 | scrambler.scramble(bits >> n & 1);
    return line;
}

u32 next_quadbit(V22bTransmitter& tx, Signal signal, UrtState& framer) {
    constexpr u32 ones = 0xF;
    const auto slow = [](u32 dibit) { return dibit << 2 | slow_point; };
    switch (signal) {
    case Signal::unscrambled_ones: return slow(0b11);
    case Signal::s1: return slow((tx.s1_toggle = !tx.s1_toggle) ? 0b11 : 0b00);
    case Signal::ones_1200: return slow(scrambled(tx.scrambler, ones, 2));
    case Signal::ones_2400: return scrambled(tx.scrambler, ones, 4);
    case Signal::data_1200: return slow(scrambled(tx.scrambler, UrtTxData(framer, 2), 2));
    case Signal::data_2400: break;
    }
    return scrambled(tx.scrambler, UrtTxData(framer, 4), 4);
}

}  // namespace

void V22bTxF(V22bTransmitter& tx, Signal signal, UrtState& framer, std::span<i16> block) {
    const auto next_symbol = [&] {
        const int quadbit = static_cast<int>(next_quadbit(tx, signal, framer));
        tx.quadrant = (tx.quadrant + v22bBingrayTbl[quadbit >> 2]) & 3;
        return position_of({tx.quadrant, quadbit & 3}, unit);
    };
    for (i16& sample : block) {
        const Iq shaped = tx.shaper.next(v22bTxCoef, next_symbol) >> 15;
        tx.carrier_phase += tx.carrier_step;
        sample = sat16(mult32_16((shaped * phasor(tx.carrier_phase)).i >> 14, tx.gain));
    }
}

}  // namespace k41::pump::v22
