#include "modem/datapump/lowspeed/v22/transmitter.h"

#include "modem/common/fixed_point.h"
#include "modem/datapump/dsp/filter_design.h"
#include "modem/datapump/lowspeed/qam/carrier.h"

namespace k41::pump::v22 {
namespace {

constexpr i32 unit = 6144;

// Sixteen sets of taps, one for each sample of the symbol period, over the last eight symbols, the newest first. The
// first set is fixed; the others interpolate the pulse that it samples: a root-raised-cosine pulse tapered by half a
// cosine over its eight symbols and centred half a sample after the first set's instant, whose roll-off of 0.61 fits
// that set best. The main tap, four symbols back, moves one symbol nearer across the period; each set sums to about
// 0.85, so that the level hardly changes from one sample to the next.
constexpr std::array<i16, pulse_symbols> first_phase = {0, 85, 462, -2600, 32709, -3256, 381, 82};

constexpr auto v22bTxCoef = [] {
    constexpr double roll_off = 0.61;
    constexpr double half_sample = 0.5 / samples_per_symbol;  // in symbols
    const auto pulse = [](double t) {
        return design::root_raised_cosine_at(t, roll_off) * cmath::cos(cmath::pi * t / pulse_symbols);
    };
    const double scale = first_phase[4] / pulse(half_sample);
    PolyphasePulse<pulse_symbols, samples_per_symbol> table{};
    for (int phase = 0; phase < samples_per_symbol; ++phase)
        for (int ago = 0; ago < pulse_symbols; ++ago) {
            const double t = ago - 4 + static_cast<double>(phase) / samples_per_symbol + half_sample;
            // The shaper weighs the oldest symbol first.
            table.taps[phase][pulse_symbols - 1 - ago] =
                phase == 0 ? first_phase[ago] : static_cast<i16>(cmath::round(scale * pulse(t)));
        }
    return table;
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
