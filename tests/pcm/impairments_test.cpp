// Impairments that the server's loop does not have, put straight into the steps that deal with them.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "modem/datapump/pcm/downstream/dil_analysis.h"
#include "modem/datapump/pcm/downstream/front_end.h"

namespace {

using namespace k41::pump;

TEST(PcmDil, FindsThePadBehindACubicDistortion) {
    constexpr int probe_ucode = 100;
    for (const double excess : {0.0, 0.008, 0.02}) {  // of a level of 12000
        // The distortion grows with the cube of the level: an excess of 0.02 adds 240 at 12000 but
        // only 30 at 6000.
        const auto distortion = [=](double level) { return excess * level * std::pow(level / 12000, 2); };
        const auto dil = std::make_unique<V9xDilAnalysis>();
        v9xDILprocessingInit(*dil, CodecLaw::mu);
        // The init must come first, since this loop runs to the end point that it sets.
        for (LevelTable& levels : dil->levels)
            for (int ucode = 0; ucode <= dil->end_point; ++ucode)
                levels[ucode] = static_cast<i16>(std::lround(u_LawTbl[ucode] + distortion(u_LawTbl[ucode])));

        SlotTypes types;
        analyse_dil(*dil, types);
        const double added = distortion(u_LawTbl[probe_ucode]);
        // The table of distortions starts at first_ucode, hence the shifted index.
        EXPECT_NEAR(dil->imd[probe_ucode - V9xDilAnalysis::first_ucode], added, 1 + 0.15 * added);
        EXPECT_TRUE(dil->pad_decided && dil->detected_law == CodecLaw::mu) << excess;
        // The distortion must not be taken for a pad, so the gain stays near no_pad in all three
        // cases.
        EXPECT_NEAR(dil->pad_gain, no_pad, 100) << excess;
        EXPECT_EQ(dil->end_point<V9xDilAnalysis::highest_end_point, excess> 0.01) << "gives up the top levels";
    }
}

double gain_at(double hz, bool hum_filter) {
    constexpr double amplitude = 8000;
    V9xRxFrontEnd front;
    v90HumDcInit(front, hum_filter, 0);
    int peak = 0;
    // The count n runs on over the blocks, which keeps the sine unbroken. Only the last ten of the
    // 50 blocks are measured, after the filter has settled.
    for (int block = 0, n = 0; block < 50; ++block) {
        for (i16& x : front.samples)
            x = static_cast<i16>(amplitude * std::sin(2 * std::numbers::pi * hz * n++ / pcm_sample_rate));
        remove_hum_or_dc(front);
        if (block >= 40) peak = std::max(peak, peak_magnitude(front.samples));
    }
    return peak / amplitude;
}

TEST(PcmFrontEnd, NoticesHumAndFiltersItOut) {
    std::array<i32, 32> spectrum;
    // The odd bins are quiet and the even ones loud, and raising bin 1 alone is enough to be
    // noticed as hum.
    for (std::size_t bin = 0; bin < spectrum.size(); ++bin) spectrum[bin] = bin % 2 ? 10 : 100'000;
    EXPECT_FALSE(line_hums(spectrum));
    spectrum[1] = 30'000;
    EXPECT_TRUE(line_hums(spectrum));

    // The filter must at least halve the mains tones compared with the other setting.
    for (const double mains_hz : {50, 60}) EXPECT_LT(gain_at(mains_hz, true), gain_at(mains_hz, false) / 2);
    EXPECT_NEAR(gain_at(1010, true), gain_at(3010, true), 0.02) << "flat in the band";
}

}  // namespace
