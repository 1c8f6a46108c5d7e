// The fax modems' training patterns and level measure, against the figures that the Recommendations print.
#include <gtest/gtest.h>

#include <cmath>

#include "modem/datapump/fax/gain_control.h"
#include "modem/datapump/fax/line_code.h"

namespace {

using namespace k41;
using namespace k41::pump;
using namespace k41::pump::fax;

// As letters; for V.27ter, R is a reversal and - is none.
std::string training_pattern(FaxModulation modulation, RateCode rate, int symbols) {
    const Scheme& scheme = scheme_of(modulation, rate);
    LineCode code;
    code.start_training(scheme);
    std::string pattern;
    // The first symbol has no predecessor, so last starts at a made-up point and the V.27ter
    // pattern opens with no reversal.
    for (Iq last{42, 0}; std::ssize(pattern) < symbols;) {
        const Iq point = code.next_training_point(scheme);
        // The exchange hands back the previous point and stores this one, so R marks a symbol that
        // is the exact negative of the one before. In the other families the letter is the point's
        // place in the training table: 0 gives A, 3 gives D.
        if (scheme.family == Family::v27ter)
            pattern += point == -std::exchange(last, point) ? 'R' : '-';
        else
            pattern += "ABCD"[std::ranges::find(scheme.training, point) - scheme.training.begin()];
    }
    return pattern;
}

TEST(FaxTraining, PatternsAreTheRecommendations) {
    EXPECT_EQ(training_pattern(FaxModulation::v17_long, RateCode::bps14400, 16), "CDCDCDCDCDCDBDBD");
    EXPECT_EQ(training_pattern(FaxModulation::v29, RateCode::bps7200, 7), "CDCDCDC");
    const std::string v27 = training_pattern(FaxModulation::v27ter, RateCode::bps4800, 1074);
    EXPECT_EQ(v27.substr(0, 7), "-RRRRR-");
    EXPECT_EQ(v27.substr(1070), "RR--");
}

// The level counts downwards: halving the amplitude from 32767 to 16384 raises it by 6, from -2 to
// 4. The block holds twelve whole cycles of eight samples.
TEST(FaxSilence, LevelIsInDecibelsBelowFullScale) {
    for (const auto& [amplitude, level] : {std::pair{32767, -2}, {16384, 4}, {327, 37}, {150, 44}}) {
        std::array<i16, 96> block;
        for (int n = 0; n < 96; ++n) block[n] = static_cast<i16>(std::lround(amplitude * std::sin(2 * M_PI * n / 8)));
        EXPECT_EQ(SignalPowerDbLevel(block), level) << amplitude;
    }
}

}  // namespace
