// The fax receiver's timing loop, which reads the symbol timing from where the equaliser's main tap lies.
#include <gtest/gtest.h>

#include "modem/fax/pump/symbol_loop.h"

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

}  // namespace
