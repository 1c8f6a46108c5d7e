// The fax receiver's timing loop, which reads the symbol timing from where the equaliser's main tap lies.
#include <gtest/gtest.h>

#include <cmath>

#include "modem/datapump/fax/scheme.h"
#include "modem/datapump/fax/symbol_loop.h"

namespace {

using namespace k41;
using namespace k41::pump;
using namespace k41::pump::fax;

SymbolLoop with_main_tap_at(int k) {
    SymbolLoop loop;
    loop.learnt.taps.set(k, {0x4000, 0});
    return loop;
}

// The tracking vector holds the main tap at the middle. A main tap half a symbol on, where it meets newer samples,
// asks for a later instant, and one half a symbol back for an earlier one, from the first symbol and in every symbol.
TEST(FaxTiming, EverySymbolMovesTheInstantTowardsTheHeldTap) {
    constexpr int middle = equaliser_length / 2;
    SymbolLoop held = with_main_tap_at(middle);
    held.seed_tracking_vector();
    for (const int moved : {-1, 1}) {
        SCOPED_TRACE(moved);
        SymbolLoop loop = with_main_tap_at(middle + moved);
        loop.learnt.tracking_vector = held.learnt.tracking_vector;
        loop.gains.timing_shifts = {5, 10};
        for (int symbol = 0; symbol < 8; ++symbol) {
            const i32 shift = loop.SyncRec();
            EXPECT_GT(moved * shift, 0) << "symbol " << symbol;
        }
    }
    held.gains.timing_shifts = {5, 10};
    EXPECT_EQ(held.SyncRec(), 0);
}

// Before a V.17 short training, the stored taps meet the alternation: the gain is set from its carrier line alone so
// that, through those taps, the line comes out as long as the mean of points A and B, whatever the taps' own gain.
TEST(FaxShortTraining, CoarseGainBringsTheCarrierLineToTheMeanOfTheAlternation) {
    const double mean_of_a_and_b = std::hypot(16, 32) * receive_scale;
    // The taps' gains are 0.88, 0.73, 0.79 and 0.88; the gain to be found lies between 0.75 and 1.5.
    for (const auto& [main_tap, line] : {std::pair{Iq{0x7000, 0}, Iq{1500, 900}},
                                         {Iq{0x5000, 0x3000}, Iq{-2500, 0}},
                                         {Iq{0x6000, -0x2000}, Iq{300, -2800}},
                                         {Iq{0x7000, 0}, Iq{0, 3500}}}) {
        SymbolLoop loop = with_main_tap_at(equaliser_length / 2);
        loop.learnt.taps.set(equaliser_length / 2, main_tap);
        loop.load_coarse_gain(line);
        EqualiserLine steady;
        for (int k = 0; k < equaliser_length; ++k) steady.push(line);
        const Iq point = loop.DoEqFrwrd(steady);
        EXPECT_NEAR(std::hypot(point.i, point.q), mean_of_a_and_b, mean_of_a_and_b / 100) << line.i << " " << line.q;
    }
}

}  // namespace
