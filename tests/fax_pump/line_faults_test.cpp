// Faults of real lines that spoil the start of a burst: a click replayed into the receiver from what it heard of a
// clean burst, a band sloped more steeply than the short training easily learns, and an opening that the gain, set for
// the line's noise, meets far too loud.
#include <cmath>

#include "rig/line/channels.h"
#include "tests/fax_pump/clicks.h"
#include "tests/support/bit_errors.h"

namespace {

using namespace test;

// A click in the alternation spoils the lines' windows for as long as it stays in them, and knocks the gain down if
// the gain follows it; were that taken for the end of the alternation, or the click for a lasting overload or the
// signal's fade, the receiver would wait again for an alternation that has passed by the time the windows are clear.
// V.27ter's is over in 42 ms at 2400 bit/s and 31 ms at 4800, V.29's in 53 ms. 3 to 6 ms in, the gain may still be
// settling, and cannot tell a click from the signal; late in V.29's, the click is still in the windows when the start
// is watched for, and on `toll` the start is watched for from about 33 ms. Over a line with delay distortion and no
// band edges, V.29's two points come out at levels four times apart. A longer click, a millisecond to its peak, stays
// in the windows until V.27ter's alternation is nearly over, and the rows must run on through it. Just after the
// alternation, while the start of the training is awaited, the lines fall as the click comes: it must neither hold the
// start back for good nor leave the gain where it pushed it, which would spoil the burst from a few thousand bits on.
// At V.27ter's reversal, a click too faint to overload the gain but loud over two symbols raises the lines' peaks: the
// lines then seem not to fall, and the start is found ten symbols late.
// Over a line that loses 12 dB more at 3 kHz than at 1 kHz, V.29's short training must leave the equaliser close
// enough for the first data symbols to be decided right: there the burst itself, without a click, is the case, and
// only one burst in three showed the fault. At 2400 baud, too, a click only 10 dB above the signal's rms makes no
// symbol twice as loud as the gain's target, and yet fails the alternation's checks late in V.29's alternation.
TEST(FaxLineFaults, AClickInTheAlternationLosesNoBurst) {
    constexpr rig::LineSettings delay_distortion_only{.band = {.delay_distortion_ms = 0.2}};
    const rig::LineSettings& toll = rig::test_channel("toll")->settings;
    const rig::LineSettings sloped = [] {
        rig::LineSettings line;
        line.band.slope_db_per_octave = 12 / std::log2(3.0);
        return line;
    }();
    const struct {
        const rig::LineSettings& line;
        const FaxMode& mode;
        std::initializer_list<std::size_t> samples;  // into the alternation, at 9600 Hz
        Click click = {};
        int seconds = 1;  // of data
        u64 seeds = 3;
        double db = 15;  // the click's peak over a sine of the signal's power
    } clicks[] = {
        {default_line, fax_modes[0], {27, 45, 135, 180, 225}},
        {default_line, fax_modes[1], {45, 135, 180, 225}},
        {default_line, fax_modes[1], {144, 153}, long_click},
        {default_line, fax_modes[1], {351}, {}, 4},
        {default_line, fax_modes[1], {342, 360}, long_click, 4},
        {default_line, fax_modes[2], {540, 558}, long_click},
        {default_line, fax_modes[3], {225, 360}},
        {default_line, fax_modes[4], {225, 270, 360}},
        {delay_distortion_only, fax_modes[3], {270}},
        {toll, fax_modes[3], {315, 360}},
        {toll, fax_modes[0], {27}},
        {undistorted_line, fax_modes[0], {54}},
        {sloped, fax_modes[2], {}, {}, 1, 12},
        {default_line, fax_modes[1], {299}, long_click},
        {default_line, fax_modes[2], {324, 351}, {}, 1, 3, 7},
    };
    for (const auto& [line, mode, offsets, click, seconds, seeds, db] : clicks)
        for (u64 seed = 1; seed <= seeds; ++seed) {
            PumpPair pair(line, seed);
            pair.b.recording = true;
            const std::string bytes = random_bytes(seconds * mode.bps / 8, seed);
            listen_for_burst(pair.b, mode);
            pair.wait(75_ms);
            send_burst(pair, pair.a, mode, bytes);
            ASSERT_EQ(bit_errors(bytes, pair.b.take_received()), 0u) << mode << ", seed " << seed;

            for (const std::size_t at : offsets) {
                SCOPED_TRACE(testing::Message() << mode << ", seed " << seed << ", " << at << " samples");
                std::vector<i16> heard = pair.b.heard;
                add_click(heard, alternation_start(heard) + at, db, click);
                EXPECT_EQ(bit_errors(bytes, replayed(pair.b, mode, heard)), 0u);
            }
        }
}

// After the opening tone the gain climbs on the line's noise, and the alternation then comes tens of decibels above
// what it was set for, for as few symbols as a click lasts: that is the signal, and the gain must settle on it.
TEST(FaxLineFaults, AnOpeningFarLouderThanTheNoiseBeforeItIsNoClick) {
    const FaxMode& mode = fax_modes[1];
    for (const double noise_dbm : {-43.0, -47.0})
        for (u64 seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(testing::Message() << noise_dbm << " dBm, seed " << seed);
            PumpPair pair({.loss_db = 1, .noise_dbm = noise_dbm, .delay_ms = 10.0 + 3 * static_cast<double>(seed)},
                          seed);
            const std::string bytes = random_bytes(mode.bps / 8, seed);
            listen_for_burst(pair.b, mode);
            pair.wait(75_ms);
            send_burst(pair, pair.a, mode, bytes);
            EXPECT_EQ(bit_errors(bytes, pair.b.take_received()), 0u);
        }
}

}  // namespace
