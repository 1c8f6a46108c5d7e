// Clicks in the alternation of spandsp's bursts, which open without a tone: the gain settles on the alternation
// itself; and of ours, sent as the other tests of the peer send theirs. And lines on which spandsp's receivers, fed the
// same samples as ours, set the mark.
#include <cmath>
#include <functional>
#include <optional>

#include "rig/line/channels.h"
#include "tests/fax_pump/clicks.h"
#include "tests/support/bit_errors.h"
#include "tests/support/fax_modem_peer.h"

namespace {

using namespace test;
using k41::pump::L1Context;

// At 1200 baud a click only 10 dB above the signal's rms spreads over a few symbols, none of them twice as loud as
// the gain's target; yet it spoils the lines, and V.27ter's alternation is over in 42 ms. A long, low click at the
// end of V.29's alternation is never loud enough to be taken for a click, and must not take the gain that the
// training is frozen with down with it. From our own transmitter, 8 to 12 ms into V.27ter's alternation at 4800 bit/s,
// a loud click may come once the gain has settled but before the lines have been seen to hold the alternation: the
// gain must not stay where the click took it, which leaves it too little of the alternation to climb back in. Once the
// training has begun the gain is frozen, and a loud click comes out of it far louder than any symbol: the loops must
// learn nothing while it passes through the equaliser's line, through V.17's rate signal as well, or the taps and the
// timing are thrown too far for the rest of the training to bring back. V.27ter's training symbols are never that
// loud, and a click some 13 dB over the signal, which comes out only nearly so, must be held through as well. So must
// one only 10 dB over the signal late in V.17's long training and in its rate signal: too faint to overload the gain,
// yet learnt from, it throws the timing and the jitter canceller out as far. A click only 10 dB over V.29's signal,
// late in the training, comes out of the gain no louder than the training's own symbols over some lines, and only the
// error it leaves shows it: learnt from, it leaves the data opening with wrong symbols. A loud one among V.29's marks
// or on its first data symbols, learnt from at the data's step, lost the whole burst; on the data, the symbols it
// covers may still be decided wrong.
TEST(FaxLineFaultsWithPeer, AClickInThePreambleLosesNoBurst) {
    const struct {
        const FaxMode& mode;
        std::initializer_list<std::size_t> samples;  // into the alternation, at 9600 Hz
        Click click;
        double db;  // the click's peak over a sine of the signal's power
        bool peer_sends = true;
        u64 seeds = 3;
        std::size_t wrong_bits = 0;  // that the symbols under a click may cost, once it reaches the data
    } clicks[] = {
        {fax_modes[0], {243}, {}, 7},
        {fax_modes[0], {243, 252}, long_click, 11},
        {fax_modes[2], {450}, {.hz = 600, .rise = 2 * samples_per_ms}, 9},
        {fax_modes[1], {81, 83, 85, 87, 90, 92, 94, 96, 99, 101, 103, 105, 108, 110, 112, 114, 117}, {}, 15, false, 8},
        {fax_modes[1], {1401}, {}, 15, false},
        {fax_modes[0], {1872}, {}, 18, false},
        {fax_modes[0], {1900}, {}, 13, false},  // 198 ms
        {fax_modes[1], {1689}, {}, 13, false},  // 176 ms
        {fax_modes[1], {1881}, {}, 10, false},  // 196 ms
        {fax_modes[4], {1190}, {}, 15, false},
        {fax_modes[6], {9715, 9868, 12960}, {}, 18},
        {fax_modes[6], {13014, 13095}, {}, 10},                              // 1356 and 1364 ms
        {fax_modes[8], {12465, 12717, 12834, 12883, 13014, 13095}, {}, 10},  // 1298 to 1364 ms
        {fax_modes[2], {1737, 1776}, {}, 10},
        {fax_modes[4], {1670, 1747}, {}, 10},
        {fax_modes[3], {1862}, {}, 10, false},
        {fax_modes[4], {1680}, {}, 10, false},
        {fax_modes[3], {2112, 2150}, {}, 18},                // 220 and 224 ms: among the marks
        {fax_modes[4], {2064, 2160}, {}, 18, false},         // 215 and 225 ms
        {fax_modes[4], {2294, 2304}, {}, 18, false, 3, 48},  // the first data symbols
    };
    for (const auto& [mode, offsets, click, db, peer_sends, seeds, wrong_bits] : clicks)
        for (u64 seed = 1; seed <= seeds; ++seed) {
            PumpBench bench(default_line, seed);
            PumpEnd ours{bench, bench.line.a, "ours"};
            ours.recording = true;
            const std::string bytes = random_bytes(mode.bps / 8, seed);
            listen_for_burst(ours, mode);
            if (peer_sends) {
                FaxModemPeer(bench, bench.line.b, mode).send_burst(bytes);
            } else {
                bench.wait(75_ms);
                PumpEnd sender(bench, bench.line.b, "sender");
                send_burst(bench, sender, mode, bytes);
            }
            ASSERT_EQ(bit_errors(bytes, ours.take_received()), 0u) << mode << ", seed " << seed;

            for (const std::size_t at : offsets) {
                SCOPED_TRACE(testing::Message() << mode << (peer_sends ? " from spandsp" : " from ours") << ", seed "
                                                << seed << ", " << at << " samples, " << db << " dB");
                std::vector<i16> heard = ours.heard;
                add_click(heard, alternation_start(heard) + at, db, click);
                EXPECT_LE(bit_errors(bytes, replayed(ours, mode, heard)), wrong_bits);
            }
        }
}

// What a receiver of ours, or spandsp's, takes from a burst of 100 kbit over `line`, sent by either transmitter. The
// same seed gives both receivers the same line.
// `trained` is called once, as our receiver's data begin.
template <class Receiver>
std::string received(const FaxMode& mode, const rig::LineSettings& line, u64 seed, bool peer_sends,
                     std::string_view bytes, std::function<void(const L1Context&)> trained = {}) {
    PumpBench bench(line, seed);
    std::optional<PumpEnd> ours;
    std::optional<FaxModemPeer> peer;
    if constexpr (std::is_same_v<Receiver, PumpEnd>) {
        ours.emplace(bench, bench.line.a, "ours");
        if (trained)
            ours->watch("trained", [&, done = false](L1Context& ctx) mutable {
                if (ctx.fax.rx.burst.enable_rx_uart && !std::exchange(done, true)) trained(ctx);
                return std::string();
            });
        listen_for_burst(*ours, mode);
    } else {
        peer.emplace(bench, bench.line.a, mode);
        peer->listen();
    }
    send_far_burst(bench, mode, peer_sends, bytes);
    return ours ? ours->take_received() : peer->received;
}

// Where spandsp's receiver makes fewer than one error in 1000 bits over a case's bursts, ours makes no more over the
// same samples. Over a band 12 dB lower at 3 kHz than at 1 kHz, V.29's last training segment must leave the top of the
// band learnt, or a data symbol goes wrong in the first thousand; and spandsp's V.17 transmitter stops so soon after
// its data that the signal is seen gone before the trellis decoder has given the last symbols' bits, unless it gives
// up all it holds then. The worst voice-grade line's 120 Hz phase jitter turns V.27ter's points towards their
// boundaries, and now and then a peak of its noise takes one over, unless the jitter canceller takes the errors'
// angles at their full scale. Over a long loop cut off at 2750 Hz, V.29's alternation from spandsp's transmitter
// leaves its two points far apart in level, and the gain must not climb on them before the training (below). Over a
// band cut off at 2850 Hz, with 1.5 ms of delay distortion, the training's first symbols come out of the gain that the
// alternation set now and then three times as loud as its target, and must not be taken for a click, which has the
// start declared late. With the 12 dB slope on top of that, V.29's training must end learning at its last segment's
// step: the top of the band is still being learnt. Over the same slope with the band cut off at 3350 Hz, the upper
// edge comes out so faint that the timing measured from the taps is mostly noise, and V.29's timing loop must follow
// it gently once the data begin, or every burst from spandsp's transmitter has a wrong symbol in a few hundred.
TEST(FaxLineFaultsWithPeer, NoMoreErrorsThanThePeersReceiverWhereItMakesFew) {
    rig::LineSettings sloped;
    sloped.band.slope_db_per_octave = 12 / std::log2(3.0);
    rig::LineSettings worst = rig::test_channel("voice-grade-worst")->settings;
    worst.clicks.per_minute = 0;
    rig::LineSettings narrow_loop = rig::test_channel("long-loop")->settings;
    narrow_loop.band.high_edge_hz = 2750;
    narrow_loop.band.delay_distortion_ms = narrow_loop.band.slope_db_per_octave = 0;
    const rig::LineSettings cut{.loss_db = 16,
                                .noise_dbm = -64,
                                .band = {.low_edge_hz = 300, .high_edge_hz = 2850, .delay_distortion_ms = 1.5},
                                .jitter = {.amplitude_percent = 2, .amplitude_hz = 120},
                                .clicks = {}};
    rig::LineSettings sloped_cut = cut;
    sloped_cut.band.high_edge_hz = 3100;
    sloped_cut.band.slope_db_per_octave = sloped.band.slope_db_per_octave;
    rig::LineSettings sloped_wide_cut = sloped_cut;
    sloped_wide_cut.band.high_edge_hz = 3350;
    sloped_wide_cut.band.delay_distortion_ms = 0;
    const struct {
        const FaxMode& mode;
        const rig::LineSettings& line;
        bool peer_sends;
        u64 first_seed = 1, seeds = 12;
        std::size_t bits = 100'000;  // a burst
    } cases[] = {{fax_modes[3], sloped, false},
                 {fax_modes[3], sloped, true},
                 {fax_modes[8], sloped, true},
                 {fax_modes[1], worst, true, 161, 20},
                 {fax_modes[4], narrow_loop, true, 1, 20},
                 {fax_modes[4], cut, false, 1, 10},
                 {fax_modes[3], sloped_cut, false, 1, 10},
                 {fax_modes[4], sloped_wide_cut, true, 1, 10, 50'000}};
    for (const auto& [mode, line, peer_sends, first_seed, seeds, bits] : cases) {
        std::size_t ours = 0, theirs = 0;
        for (u64 seed = first_seed; seed < first_seed + seeds; ++seed) {
            const std::string bytes = random_bytes(bits / 8, seed);
            theirs += bit_errors(bytes, received<FaxModemPeer>(mode, line, seed, peer_sends, bytes));
            ours += bit_errors(bytes, received<PumpEnd>(mode, line, seed, peer_sends, bytes));
        }
        if (theirs < seeds * bits / 1000) {
            EXPECT_LE(ours, theirs) << mode << (peer_sends ? " from spandsp" : " from ours") << ", seeds " << first_seed
                                    << " on";
        }
    }
}

// Where the training leaves the equaliser's largest tap: a start declared a symbol late moves it two taps towards the
// line's old end, and the equaliser copes with only a few symbols of that.
int main_tap(const L1Context& ctx) {
    const auto& taps = ctx.fax.rx.burst.loop.learnt.taps;
    int main = 0;
    for (int k = 1; k < k41::pump::fax::equaliser_length; ++k)
        if (power(taps[k]) > power(taps[main])) main = k;
    return main;
}

// Over a long loop, the two points of V.29's alternation from spandsp's transmitter come out of the line far apart
// in level. The gain must settle on the pair, or it stands too high when the training begins, whose first symbols
// then look like a click: the start is declared late, and the training may never converge. The line's own delay
// moves the main tap as much from either transmitter.
TEST(FaxLineFaultsWithPeer, TheStartIsFoundAsSoonFromEitherTransmitter) {
    const FaxMode& mode = fax_modes[4];
    const rig::LineSettings& loop = rig::test_channel("long-loop")->settings;
    const std::string bytes = random_bytes(mode.bps / 8, 1);
    int taps[2] = {-1, -1};
    for (const bool peer_sends : {false, true})
        EXPECT_EQ(bit_errors(bytes, received<PumpEnd>(mode, loop, 1, peer_sends, bytes,
                                                      [&](const L1Context& ctx) { taps[peer_sends] = main_tap(ctx); })),
                  0u);
    EXPECT_NEAR(taps[true], taps[false], 2) << "our transmitter's main tap at " << taps[false];
}

}  // namespace
