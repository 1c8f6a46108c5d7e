// The data coding on its own, with no line: parser, encoder, trellis decoder, decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "modem/datapump/v34/coding/constellation.h"
#include "modem/datapump/v34/coding/decoder.h"
#include "modem/datapump/v34/coding/precoding.h"
#include "modem/datapump/v34/coding/warp.h"
#include "tests/support/serial_bits.h"

namespace {

using namespace k41::pump;
using Bytes = std::vector<u8>;

// Sets the choices first, because _vcpSetConnectionParam works out the framing values from them.
// Tests that want a precoder or the nonlinear encoder change the returned copy afterwards.
V34CodecParams link(int symbol_rate, int rate, int states = 16, bool expanded = false, bool aux = false) {
    V34CodecParams params{};
    params.symbol_rate = symbol_rate;
    params.rate = rate;
    params.trellis_states = states;
    params.expanded = expanded;
    params.aux_channel = aux;
    _vcpSetConnectionParam(params);
    return params;
}

// Random bits, of which a copy is kept.
struct Source {
    std::mt19937 random;
    Bytes bytes = {};
    int count = 0;

    // Hands out the low `width` bits of one draw, at most 32, and records them lowest bit first,
    // the order in which the received bytes are compared.
    u32 take(int width) {
        const u32 bits = low_bits_of(random(), width);
        for (int i = 0; i < width; ++i) test::append_bit(bytes, count++, bits >> i & 1);
        return bits;
    }
};

// Encodes whole superframes of random data. The sources keep the primary bits as they were before
// scrambling, so they can be compared directly with what the decoder delivers.
struct Transmission {
    Source primary{std::mt19937(1)}, aux{std::mt19937(2)};
    std::vector<PackedCplx16> symbols;

    explicit Transmission(V34CodecParams params, int superframes = 2, bool after_training_change = false) {
        V34EncoderState state;
        InitEncoder(params, state);
        if (after_training_change) state.position = after_training(params);
        ScramblerState scrambler = 0;
        const auto scrambled = [&](int n) {
            return Scrambler32(n, ScramblerPolynomial::gpa, primary.take(n), scrambler);
        };
        // At 2400 baud two superframes are 2 * 7 * 12 = 168 mapping frames. Parser reads the
        // position before Encoder gets the state; nothing else in the loop moves it on, so the two
        // calls must alternate in this order.
        for (int i = 0; i < superframes * params.J * params.P; ++i) {
            const MappingFrame frame =
                Parser(params, state.position.mapping_frame, scrambled, [&] { return aux.take(1); });
            for (const PackedCplx16 symbol : Encoder(frame, params, state)) symbols.push_back(symbol);
        }
    }
};

// Runs the symbols through a fresh decoder. The parameters go in before V34DecoderOpen, which is
// given nothing but the state. Symbols are taken in pairs, so their number must be even.
struct Reception {
    Bytes primary, aux;

    Reception(const V34CodecParams& params, const std::vector<PackedCplx16>& symbols) {
        const auto decoder = std::make_unique<V34DecoderState>();
        decoder->params = params;
        V34DecoderOpen(*decoder);
        std::array<u8, 16> room;
        for (size_t i = 0; i < symbols.size(); i += 2) {
            decode_symbol_pair(*decoder, {symbols[i], symbols[i + 1]});
            // `room` serves both channels, so the bytes are copied out before the next call.
            for (const u8 byte : vcpGetPrimaryChannelBytes(*decoder, room)) primary.push_back(byte);
            for (const u8 byte : vcpGetAuxChannelBytes(*decoder, room)) aux.push_back(byte);
        }
    }
};

// The received bytes must be an exact prefix of those sent, and at least three quarters of them,
// since the last ones may still be inside the decoder: of 100 bytes, 75 will do and 74 will not.
// Two empty streams pass, which covers a link without an auxiliary channel.
bool is_most_of(const Bytes& received, const Bytes& sent) {
    return received.size() >= sent.size() * 3 / 4 && std::equal(received.begin(), received.end(), sent.begin());
}

// The seed is fixed, so each call adds the same noise sequence. `sigma` applies to each part
// separately: at 40 the mean noise energy of a symbol is 2 * 1600 = 3200.
void add_noise(std::vector<PackedCplx16>& symbols, double sigma) {
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0, sigma);
    for (PackedCplx16& symbol : symbols)
        symbol = symbol + cplx16(std::lround(noise(random)), std::lround(noise(random)));
}

TEST(V34Coding, FramingMatchesTheRecommendationsTables) {
    struct Row {
        int symbol_rate, rate;
        bool aux;
        int b, q, K, M, SWP, AMP;
    };
    // The first row by hand: 33600 bit/s for 280 ms is 9408 bits, or 1176 for each of 8 data
    // frames. Over 15 mapping frames that is six of 79 bits and nine of 78, and 0x14A5 has six
    // bits set.
    for (const Row& row :
         {Row{baud_3429, 14, false, 79, 5, 27, 11, 0x14A5, 0}, Row{baud_2400, 9, false, 72, 4, 28, 12, 0xFFF, 0},
          Row{baud_2400, 1, true, 9, 0, 0, 1, 0x6DB, 0x6DB}, Row{baud_3200, 12, true, 73, 4, 29, 13, 0x5555, 0x5555},
          Row{baud_3429, 2, false, 12, 0, 0, 1, 0x421, 0}}) {
        const V34CodecParams p = link(row.symbol_rate, row.rate, 16, false, row.aux);
        EXPECT_EQ(std::tuple(p.b, p.q, p.K, p.shell.rings, int{p.SWP}, int{p.AMP}),
                  std::tuple(row.b, row.q, row.K, row.M, row.SWP, row.AMP));
    }
    // Data frames per superframe, mapping frames per data frame, and where the auxiliary bits go.
    constexpr int J[] = {7, 8, 7, 7, 7, 8}, P[] = {12, 12, 14, 15, 16, 15};
    // The masks have eight bits set where a superframe has 7 data frames and seven where it has 8,
    // so it carries 56 auxiliary bits at every symbol rate.
    constexpr int AMP[] = {1755, 1387, 5547, 10923, 21845, 5461};
    for (int s = 0; s < v34_symbol_rates; ++s) {
        const V34CodecParams p = link(s, MaxBitRate[s], 16, false, true);
        EXPECT_EQ(std::tuple(int{p.J}, int{p.P}, int{p.AMP}), std::tuple(J[s], P[s], AMP[s])) << s;
    }
}

TEST(V34Coding, ShellMapperTakesTheCombinationsOfLeastEnergyFirst) {
    ShellTables tables;
    build_shell_tables(tables, 3);
    int last_sum = 0;
    // 6561 is 3 to the 8th, every choice of eight rings out of three. The sum of the ring indexes
    // stands for the energy and may never fall as the index rises. Getting each index back also
    // shows that no two share a combination.
    for (u32 index = 0; index < 6561; ++index) {
        const RingIndexes rings = ShellMapper(index, tables);
        const int sum = std::accumulate(rings.begin(), rings.end(), 0);
        ASSERT_GE(sum, std::exchange(last_sum, sum));
        ASSERT_LT(std::ranges::max(rings), 3);
        ASSERT_EQ(_vcpDeShellMapper(rings, tables), index);
    }
}

// At this noise a slicer alone would miss about one symbol in 350.
TEST(V34Coding, EveryModeSurvivesNoiseThatNeedsTheTrellisCode) {
    for (int s = 0; s < v34_symbol_rates; ++s) {
        for (int rate = MinBitRate[s]; rate <= MaxBitRate[s]; ++rate) {
            for (const int states : {16, 32, 64}) {
                for (const bool variant : {false, true}) {
                    // The auxiliary channel goes with the expanded constellation at 16 and 64
                    // states and against it at 32, so all four pairings are tried without another
                    // loop.
                    const V34CodecParams params = link(s, rate, states, variant, variant != (states == 32));
                    Transmission sent(params);
                    add_noise(sent.symbols, 40);
                    const Reception received(params, sent.symbols);
                    ASSERT_TRUE(is_most_of(received.primary, sent.primary.bytes) &&
                                is_most_of(received.aux, sent.aux.bytes))
                        << SmblRate[s] << " baud, rate " << rate << ", " << states << " states, variant " << variant;
                }
            }
        }
    }
}

// After the training of a change of rate on the auxiliary channel the sync pattern goes on as from B1, so a receiver
// that reopens as it did for B1 keeps the trellis code's sync.
TEST(V34Coding, DataAfterAChangeWithTrainingCarriesTheSyncBitsOfB1) {
    for (const int symbol_rate : {baud_2400, baud_3429}) {
        const V34CodecParams params = link(symbol_rate, 8);
        // Only the sender's starting position differs; Reception opens its decoder as for any
        // other transmission.
        const Transmission sent(params, 2, true);
        const Reception received(params, sent.symbols);
        EXPECT_TRUE(is_most_of(received.primary, sent.primary.bytes)) << SmblRate[symbol_rate];
    }
}

TEST(V34Coding, AQuarterTurnOfTheCarrierCostsOnlyTheFirstBytes) {
    for (const int states : {16, 32, 64}) {
        const V34CodecParams params = link(baud_3200, 12, states);
        Transmission sent(params);
        // Multiplies each symbol by i: (3, 1) becomes (-1, 3).
        for (PackedCplx16& symbol : sent.symbols) symbol = cplx16(-symbol.im, symbol.re);
        Reception received(params, sent.symbols);
        // The first 24 bytes may be wrong, so they are overwritten with the right ones and the
        // comparison really begins at the 25th. Some 2016 bytes are sent, so the three quarters
        // asked for lie almost wholly beyond them.
        std::copy_n(sent.primary.bytes.begin(), 24, received.primary.begin());
        EXPECT_TRUE(is_most_of(received.primary, sent.primary.bytes)) << states;
    }
}

// The channel here is the one for which the precoder was chosen, in floating point; behind it the decoder finds y, and
// replays the precoder on its decisions to take c out again.
TEST(V34Coding, APrecodedSignalIsDecodedBehindTheChannelItWasChosenFor) {
    using Complex = std::complex<double>;
    for (const int rate : {5, 13}) {
        for (const int states : {16, 32, 64}) {
            V34CodecParams params = link(baud_3200, rate, states, true);
            params.precoder = {{{9000, -3000}, {-4000, 2500}, {1200, 800}}};
            const Transmission sent(params);

            std::vector<PackedCplx16> arriving;
            for (size_t n = 0; n < sent.symbols.size(); ++n) {
                Complex y(sent.symbols[n].re, sent.symbols[n].im);
                // Each arriving symbol is the sent one plus up to three earlier sent ones,
                // weighted by the taps in units of 1/16384: 9000 is 0.549. The first symbols have
                // fewer predecessors, hence the min.
                for (size_t k = 1; k <= std::min<size_t>(n, 3); ++k)
                    y += Complex(params.precoder[k - 1].re, params.precoder[k - 1].im) / 16384.0 *
                         Complex(sent.symbols[n - k].re, sent.symbols[n - k].im);
                arriving.push_back(cplx16(std::lround(y.real()), std::lround(y.imag())));
            }
            // Noise comes after the channel, so the channel does not colour it.
            add_noise(arriving, 40);

            const Reception received(params, arriving);
            EXPECT_TRUE(is_most_of(received.primary, sent.primary.bytes)) << rate << ", " << states << " states";
            // Without the inverse the points that the precoder moved would be read as others.
            V34CodecParams unaware = params;
            // This decoder must fail: if it did not, the taps would be changing nothing and the
            // check above would prove little.
            unaware.precoder = {};
            EXPECT_FALSE(is_most_of(Reception(unaware, arriving).primary, sent.primary.bytes));
        }
    }
}

// The levels and warp gains of the two lowest rates at 2400 baud, from the constellations' energies, against the
// table that they come from: within 0.2 %, a hundredth of a decibel. Without precoding a level is the table's less
// at most one.
TEST(V34Coding, TheScaleOfEachConstellationIsTheTablesOwn) {
    struct Row {
        int rate;
        bool expanded;
        int level, gain;
    };
    for (const Row row :
         {Row{1, false, 30965, 31124}, {1, true, 30965, 31124}, {2, false, 23823, 29836}, {2, true, 23832, 29812}}) {
        V34CodecParams params = link(baud_2400, row.rate, 16, row.expanded);
        // Set before Prec_pad, which takes the scale from these parameters.
        params.nonlinear = true;
        const SymbolScale scale = Prec_pad(params);
        EXPECT_NEAR(scale.level, row.level - 1, row.level * 0.002) << row.rate << " " << row.expanded;
        EXPECT_NEAR(scale.gain, row.gain, row.gain * 0.002) << row.rate << " " << row.expanded;
        // At the lowest rate the level must match exactly, expanded or not; the tolerance above
        // would let it be 61 units out.
        if (row.rate == 1) {
            EXPECT_EQ(scale.level, row.level - 1);
        }
    }
}

TEST(V34Coding, EveryConstellationLeavesWithThePowerOfTrnAndComesBackToItsPoints) {
    // The reference power is that of the training point (1, 1) at the training scale, sent through
    // the same nonlinear encoder.
    const double nominal = energy_of(NonlinearEncoder(training_scale(true), in_signal_units({1, 1})));
    for (int s = 0; s < v34_symbol_rates; ++s) {
        for (int rate = MinBitRate[s]; rate <= MaxBitRate[s]; ++rate) {
            // Even rates are expanded and multiples of three are linear, so the rates mix all four
            // cases: 3 is plain and linear, 4 expanded and nonlinear, 5 plain and nonlinear, 6
            // expanded and linear.
            V34CodecParams params = link(s, rate, 16, rate % 2 == 0);
            params.nonlinear = rate % 3 != 0;
            if (s == baud_3000) params.precoder[0] = {12000, 5000};
            V34NwfState nwf{};
            // Encoder and dewarper below share this one scale, without which the points would not
            // come back to their places.
            SetRxScale(nwf, Prec_pad(params));

            const Transmission sent(params, 4);
            double power = 0;
            u32 worst = 0;
            for (const PackedCplx16 symbol : sent.symbols) {
                const PackedCplx16 on_line = NonlinearEncoder(nwf.scale, symbol);
                power += energy_of(on_line);
                // The energy of the difference is the squared distance from the point that was
                // sent; the worst one is kept, not the mean.
                worst = std::max(worst, energy_of(V34DewrapNWFRun(nwf, on_line) - symbol));
            }
            SCOPED_TRACE(testing::Message() << SmblRate[s] << " baud, rate " << rate);
            // 0.2 dB is a power within about 5 %. The 3000 baud cases use a precoder, so they get
            // 0.6 dB and are left out of the distance check.
            EXPECT_NEAR(10 * std::log10(power / sent.symbols.size() / nominal), 0, s == baud_3000 ? 0.6 : 0.2);
            EXPECT_TRUE(s == baud_3000 || std::sqrt(worst) < 12) << std::sqrt(worst);
        }
    }
}

TEST(V34Coding, PrecodingTrainingFindsTheFilterThatWhitensTheNoise) {
    const std::complex<double> colour[] = {{-0.5, 0.3}, {0.2, 0.1}, {0.05, -0.1}};
    std::mt19937 random(4);
    std::normal_distribution<double> white(0, 200);
    std::complex<double> past[3] = {};
    PrecodingTrainer trainer;
    Prectrn_init(trainer);
    // With no noise seen yet, the trainer must give all-zero taps.
    EXPECT_EQ(Prec_coef_comp(trainer), PrecoderTaps{});

    for (int n = 0; n < 20000; ++n) {
        // Each noise sample is a white one less the weighted last three. Adding those three back
        // with the same weights leaves the white one, so the whitening filter's taps are `colour`
        // itself.
        const auto noise = std::complex(white(random), white(random)) - colour[0] * past[0] - colour[1] * past[1] -
                           colour[2] * past[2];
        // Shifts the history by one, from the inside out: the new sample enters at 0, the old 0
        // goes to 1 and the old 1 to 2.
        past[2] = std::exchange(past[1], std::exchange(past[0], noise));
        Prectrn_comp_R(cplx16(std::lround(noise.real()), std::lround(noise.imag())), trainer);
    }
    // The taps have 14 fractional bits: -0.5 should come out near -8192, and the tolerance of 0.03
    // is about 491 units.
    const PrecoderTaps h = Prec_coef_comp(trainer);
    for (int k = 0; k < 3; ++k)
        EXPECT_LT(std::abs(std::complex<double>(h[k].re, h[k].im) / 16384.0 - colour[k]), 0.03) << k;
}

}  // namespace
