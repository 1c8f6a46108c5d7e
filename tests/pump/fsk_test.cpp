#include "tests/support/pump_pair.h"

namespace {

using namespace test;

constexpr Modulation fsk_modulations[] = {Modulation::bell103, Modulation::v21, Modulation::v23};

TEST(Fsk, CarriesEveryByteValueOverPoorLines) {
    const rig::LineSettings lines[] = {
        default_line, {.loss_db = 25, .delay_ms = 300, .clock_ppm = 100}, {.loss_db = 0}};
    for (const Modulation modulation : fsk_modulations) {
        for (const rig::LineSettings& line : lines) {
            SCOPED_TRACE(testing::Message() << "modulation " << +raw(modulation) << ", loss " << line.loss_db);
            PumpPair pair(line);
            ASSERT_TRUE(pair.connect({modulation}));
            EXPECT_TRUE(pair.carries_both_ways(all_byte_values()));
        }
    }
}

}  // namespace
