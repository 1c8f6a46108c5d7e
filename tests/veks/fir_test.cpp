/*
 * Holds the FIR filter routines, for each variant and for real and complex 16-bit samples, to a
 * convolution worked out the slow way. FIR_ROUTINES gathers a variant's routines behind one set of
 * names, so that the check templates take RealFir and ComplexFir alike. A Shape drives the checks:
 * it gives the taps, rates and phases, from which follow the buffer sizes, the expected output and
 * the length of the line. A state is made from taps and then fed blocks that carry its line from
 * call to call. The layout tests look below the routines, at the header words and tables inside a
 * state.
 */
#include "modem/veks/filter/fir_state.h"
#include "tests/veks/support.h"

namespace {

using namespace test;
using Fir = VariantTest;

// clang-format off
#define FIR_ROUTINES(Name, tag, float_tag, SampleType)                                                        \
    struct Name {                                                                                             \
        using Sample = SampleType;                                                                            \
        using Tap = veks::WithParts<Sample, i32>;                                                             \
        using FloatTap = veks::WithParts<Sample, float>;                                                      \
        Variant v;                                                                                            \
        FIR_SETUP(, tag) FIR_SETUP(float_, tag##float_tag)                                                    \
        MEMBER(block, veksFIR##tag##_Sfs) MEMBER(in_place, veksFIR##tag##_ISfs)                               \
        MEMBER(one, veksFIROne##tag##_Sfs) MEMBER(free, veksFIRFree##tag)                                     \
        MEMBER(get_line, veksFIRGetDlyLine##tag) MEMBER(set_line, veksFIRSetDlyLine##tag)                     \
    }
// An empty kind gives members such as size and init, while float_ gives float_size and float_init.
// It may stand below FIR_ROUTINES, because the name is looked up where that macro is expanded, not
// where it is defined.
#define FIR_SETUP(kind, tag)                                                                                  \
    MEMBER(kind##size, veksFIRGetStateSize##tag) MEMBER(kind##multi_size, veksFIRMRGetStateSize##tag)         \
    MEMBER(kind##init, veksFIRInit##tag) MEMBER(kind##multi_init, veksFIRMRInit##tag)                         \
    MEMBER(kind##alloc, veksFIRInitAlloc##tag) MEMBER(kind##multi_alloc, veksFIRMRInitAlloc##tag)             \
    MEMBER(kind##set_taps, veksFIRSetTaps##tag) MEMBER(kind##get_taps, veksFIRGetTaps##tag)
// clang-format on

FIR_ROUTINES(RealFir, 32s_16s, 32f, i16);
// Tap and FloatTap keep the sample's number of parts and change their type, so the complex filter
// takes Vek32sc taps for its Vek16sc samples.
FIR_ROUTINES(ComplexFir, 32sc_16sc, 32fc, Vek16sc);

// A filter's length and rates. The output has up samples for every down samples of input; in the
// shapes used here each phase lies below its factor.
struct Shape {
    int taps, up = 1, up_phase = 0, down = 1, down_phase = 0;

    // Chooses between the plain routines and the multi_ ones, which take the factors and phases as
    // further arguments.
    bool multi_rate() const { return up * down > 1; }
    // The input samples a filter must remember: the taps divided by up, rounded up, since only one
    // in up of the raised samples is not an inserted zero. 17 taps at up 16 need (17 + 15) / 16 =
    // 2.
    int history() const { return (taps + up - 1) / up; }
};

// Lengths around 8 try the edges of a group of lanes. With {3, 9, 8, 5, 0} there are fewer taps
// than phases, so six of every nine outputs have no sample behind them and must be 0; with {2, 1,
// 0, 700, 13} the input runs far ahead of the short line.
constexpr Shape shapes[] = {{1},
                            {2},
                            {3},
                            {7},
                            {8},
                            {9},
                            {29},
                            {48},
                            {64},
                            {301},
                            {1, 2, 1, 1, 0},
                            {17, 16, 0, 1, 0},
                            {5, 1, 0, 3, 2},
                            {24, 3, 2, 2, 0},
                            {49, 4, 1, 7, 6},
                            {3, 9, 8, 5, 0},
                            {2, 1, 0, 700, 13}};

// Inserts zeros, convolves, decimates. The signal begins with the filter's history.
Numbers convolved(const Shape& shape, const Numbers& taps, const Numbers& signal, int sf) {
    // Sample i lands at i * up + up_phase and the places between stay 0, which is what raising the
    // rate means before filtering.
    Numbers raised(signal.size() * shape.up), result;
    for (std::size_t i = 0; i < signal.size(); ++i) raised[i * shape.up + shape.up_phase] = signal[i];
    // The first output comes after the whole history. As history * up is at least the number of
    // taps, now - j does not fall below 0. For {5, 1, 0, 3, 2} the outputs are at 7, 10, 13 and so
    // on, the last of each three new samples.
    for (std::size_t now = shape.history() * shape.up + shape.down_phase; now < raised.size(); now += shape.down) {
        Number sum = 0;
        for (int j = 0; j < shape.taps; ++j) sum += taps[j] * raised[now - j];
        // Scaling comes once, after the exact sum, so that the expected value carries a single
        // rounding.
        result.push_back(scaled<i16>(sum, sf));
    }
    return result;
}

// Feeds a signal in random pieces, through every kind of call, and compares the output and the final history.
template <class F, class Sample = typename F::Sample>
void expect_filters(const F& fir, VekFirState* state, const Shape& shape, const Numbers& taps, std::vector<Sample> line,
                    int sf, Random& random) {
    // A line is stored newest first and a signal runs oldest first, hence the reversal. The line
    // becomes the start of the signal, as convolved expects.
    std::vector<Sample> signal(line.rbegin(), line.rend()), output;
    // The 1s reach the single-sample call, and the long piece is shortened by down to bound the
    // input. Even for down 700 it is 1500 / 700 = 2, so no entry is 0.
    for (const int most : {1, 3, 1, 9, 40, 1, 1500 / shape.down, 1, 5, 70}) {
        // Gives a count from most / 2 + 1 to most: 5 to 9 for 9, and exactly 1 for 1.
        const int iterations = most / 2 + 1 + random() % (most - most / 2);
        const auto input = noise<Sample>(random, iterations * shape.down, 32767);
        std::vector<Sample> result(iterations * shape.up);
        // The single-sample call has no multi-rate form, so a multi-rate piece of one iteration
        // goes through a block instead.
        if (iterations == 1 && !shape.multi_rate()) {
            ASSERT_EQ(fir.one(input[0], result.data(), state, sf), Status::ok);
        } else if (random() % 2) {
            ASSERT_EQ(fir.block(input.data(), result.data(), iterations, state, sf), Status::ok);
        } else {
            // In place, one buffer serves as input and output and must hold the larger of the two.
            // At up 3 and down 2, ten iterations read 20 samples and write 30, so it is widened
            // before the call and cut to the output after it.
            result = input;
            result.resize(iterations * std::max(shape.up, shape.down));
            ASSERT_EQ(fir.in_place(result.data(), iterations, state, sf), Status::ok);
            result.resize(iterations * shape.up);
        }
        signal.insert(signal.end(), input.begin(), input.end());
        output.insert(output.end(), result.begin(), result.end());
    }
    // The pieces are compared as one joined output, so a line or position carried wrongly across a
    // seam shows up here as a difference.
    EXPECT_EQ(distance(numbers(output), convolved(shape, taps, numbers(signal), sf)), 0);
    ASSERT_EQ(fir.get_line(state, line.data()), Status::ok);
    // The state must hand back the newest samples first, whatever mixture of calls fed it. Here
    // line serves as the output buffer; it is this function's own copy, so the caller's stays as
    // it was.
    EXPECT_TRUE(std::equal(line.begin(), line.end(), signal.rbegin()));
}

// Runs each shape with integer taps and a given starting line, in a buffer of exactly the size the
// routine asks for, at several scale factors.
template <class F>
void check_integer_taps(const F& fir, Random& random) {
    for (const Shape& s : shapes) {
        SCOPED_TRACE(testing::Message() << s.taps << " taps, " << s.up << '/' << s.down);
        // Dividing the peak by the length bounds the sum of the taps' magnitudes by 30000. With
        // 16-bit samples a sum stays below 30000 * 32767, about 0.98e9, and the two products of a
        // complex part below twice that, so it fits 32 bits and the exact convolution is a fair
        // reference.
        const auto taps = noise<typename F::Tap>(random, s.taps, 30000 / s.taps);
        const auto line = noise<typename F::Sample>(random, s.history(), 32767);
        int size = 0;
        // The size must be asked with the same taps and factors as the init below, since the
        // buffer has no slack to hide a difference.
        ASSERT_EQ(s.multi_rate() ? fir.multi_size(s.taps, s.up, s.down, &size) : fir.size(s.taps, &size), Status::ok);
        std::vector<u8> buffer(1 + size);  // an odd address, and not a byte to spare
        VekFirState* state = nullptr;
        ASSERT_EQ(s.multi_rate() ? fir.multi_init(&state, taps.data(), s.taps, 0, s.up, s.up_phase, s.down,
                                                  s.down_phase, line.data(), &buffer[1])
                                 : fir.init(&state, taps.data(), s.taps, 0, line.data(), &buffer[1]),
                  Status::ok);
        // 14 brings sums down to about the range of a sample, 0 and -3 push many past 16 bits, and
        // 31 leaves next to nothing.
        for (const int sf : {14, 0, -3, 1, 31}) {
            expect_filters(fir, state, s, numbers(taps), line, sf, random);
            // Puts the starting line back, because the next round's expected signal begins with it
            // again and not with what this round left behind.
            fir.set_line(state, line.data());
        }
    }
}

// The lane width is varied around the whole check, so the same shapes run once for each width.
TEST_P(Fir, RealFilterIsAConvolution) {
    in_each_lane_width([&] { check_integer_taps(RealFir{v}, random); });
}
TEST_P(Fir, ComplexFilterIsAConvolution) {
    in_each_lane_width([&] { check_integer_taps(ComplexFir{v}, random); });
}

// Filtering changes the line, within its room, and the position, and nothing else of the state; and a block filtered
// onto itself comes out as it does elsewhere.
template <class F>
void check_what_filtering_changes(const F& fir, Variant v, Random& random) {
    using Sample = typename F::Sample;
    // Two states are made alike and fed the same input, one out of place and one onto itself. The
    // bytes of the first are compared with a copy taken before any filtering.
    for (const Shape& s : shapes) {
        SCOPED_TRACE(testing::Message() << s.taps << " taps, " << s.up << '/' << s.down);
        const auto taps = noise<typename F::Tap>(random, s.taps, 30000 / s.taps);
        int size = 0;
        s.multi_rate() ? fir.multi_size(s.taps, s.up, s.down, &size) : fir.size(s.taps, &size);
        // Separate buffers of the exact size, so that neither state can lean on the other's
        // memory.
        std::vector<u8> buffer(size), twin_buffer(size);
        VekFirState *state = nullptr, *twin = nullptr;
        // Both states start without a line, so equal taps and equal input must give equal output
        // from the first sample on.
        for (auto [to, in] : {std::pair{&state, &buffer}, std::pair{&twin, &twin_buffer}}) {
            s.multi_rate() ? fir.multi_init(to, taps.data(), s.taps, 0, s.up, s.up_phase, s.down, s.down_phase, nullptr,
                                            in->data())
                           : fir.init(to, taps.data(), s.taps, 0, nullptr, in->data());
        }
        // The window twice over, and the most that a block copies behind it.
        const int n = s.taps, history = s.history(), span = (history / (4 * s.down) + 1) * 4 * s.down;
        // Real single-rate filters on w7 have more room behind the line than the others, matching
        // the four displaced rows of taps that the layout test finds there.
        const bool w7_real = v == w7 && !veks::ComplexElement<Sample>;
        // In samples. For {24, 3, 2, 2, 0} the history is 8 and the span (8 / 8 + 1) * 8 = 16, so
        // the room is 26. For 7 taps at a single rate it is 14 + 16 + 4 = 34 on w7 with real
        // samples and 3 * 7 + 4 = 25 otherwise.
        const int room = s.multi_rate() ? history + span + 2 : w7_real ? 2 * n + (n + 11) / 8 * 8 + 4 : 3 * n + 4;
        const auto* const first = reinterpret_cast<const u8*>(state);
        // The state may begin some bytes into the buffer, so the copy runs from the state itself
        // to the buffer's end and no further.
        const std::vector<u8> before(first, first + (buffer.data() + size - first));

        for (const int iterations : {1, 2, 5, 17, 300, 3, 1}) {
            auto input = noise<Sample>(random, iterations * s.down, 32767);
            std::vector<Sample> output(iterations * s.up);
            if (iterations == 1 && !s.multi_rate()) {
                fir.one(input[0], output.data(), state, 5);
            } else {
                fir.block(input.data(), output.data(), iterations, state, 5);
            }
            // The input is no longer needed as it was, so it becomes the twin's buffer, widened
            // where up exceeds down.
            input.resize(iterations * std::max(s.up, s.down));
            ASSERT_EQ(fir.block(input.data(), input.data(), iterations, twin, 5), Status::ok);
            input.resize(iterations * s.up);
            EXPECT_EQ(input, output);
        }
        // Both offsets are taken from the state, not the buffer, to match the indices of the copy.
        const std::ptrdiff_t line = reinterpret_cast<const u8*>(state->line<Sample>()) - first;
        const std::ptrdiff_t position = offsetof(VekFirState, position);
        for (std::ptrdiff_t i = 0; i < std::ssize(before); ++i) {
            // Two ranges are free to change: the room of the line, in bytes of its sample type,
            // and the four bytes of the position.
            const bool may_change =
                (i >= line && i < line + room * std::ptrdiff_t{sizeof(Sample)}) || (i >= position && i < position + 4);
            if (!may_change) {
                // Stops at the first changed byte; its offset tells which header word or array was
                // written.
                ASSERT_EQ(first[i], before[i]) << "byte " << i << " of the state";
            }
        }
    }
}

TEST_P(Fir, RealFilteringChangesOnlyTheLine) { check_what_filtering_changes(RealFir{v}, v, random); }
TEST_P(Fir, ComplexFilteringChangesOnlyTheLine) { check_what_filtering_changes(ComplexFir{v}, v, random); }

// Every way to a state with float taps. They are few and small, so that 16 bits hold them exactly and no sum wraps.
template <class F>
void check_float_taps(const F& fir, Random& random) {
    using Sample = typename F::Sample;
    // The second shape's factors and phases are repeated as literals in the calls below (3, 1, 2,
    // 1), so the two must be changed together.
    for (const Shape& s : {Shape{5}, Shape{5, 3, 1, 2, 1}}) {
        auto taps = noise<typename F::FloatTap>(random, s.taps, 9);
        // One tap well above the rest, with a fraction, sets the scale. In 16 bits it leaves room
        // for eight fraction bits, -100.25 * 256 = -25664, while the next power would not fit.
        taps[2] = veks::map_parts(taps[2], [](float) { return -100.25f; });
        const std::vector<typename F::Tap> zeros(s.taps);
        // The line that a state made with a null line is expected to hold.
        const std::vector<Sample> silence(s.history());
        int size = 0;
        // The first state lives in buffer and the other two are allocated. The third starts with
        // integer taps of zero and gets its float taps afterwards, so all three should end up the
        // same filter.
        VekFirState* states[3] = {};
        s.multi_rate() ? fir.float_multi_size(s.taps, s.up, s.down, &size) : fir.float_size(s.taps, &size);
        std::vector<u8> buffer(size);
        if (s.multi_rate()) {
            fir.float_multi_init(&states[0], taps.data(), s.taps, 3, 1, 2, 1, nullptr, buffer.data());
            fir.float_multi_alloc(&states[1], taps.data(), s.taps, 3, 1, 2, 1, nullptr);
            fir.multi_alloc(&states[2], zeros.data(), s.taps, 0, 3, 1, 2, 1, nullptr);
        } else {
            fir.float_init(&states[0], taps.data(), s.taps, nullptr, buffer.data());
            fir.float_alloc(&states[1], taps.data(), s.taps, nullptr);
            fir.alloc(&states[2], zeros.data(), s.taps, 0, nullptr);
        }
        // Replaces integer taps by float ones in an existing state, so the scale chosen for the
        // zeros must be replaced along with them.
        ASSERT_EQ(fir.float_set_taps(taps.data(), states[2]), Status::ok);
        for (VekFirState* const state : states) {
            std::vector<typename F::FloatTap> read(s.taps);
            EXPECT_EQ(fir.float_get_taps(state, read.data()), Status::ok);
            // Equality and not nearness, since these taps survive the trip through a scaled
            // integer without loss.
            EXPECT_EQ(read, taps);
            expect_filters(fir, state, s, numbers(taps), silence, 7, random);

            std::vector<typename F::Tap> wide(s.taps), narrow(s.taps);
            // A tap too wide for 16 bits makes the state choose a new shift. It goes in as -2^20
            // with the exponent -3.
            wide[0] = veks::map_parts(wide[0], [](i32) { return -(1 << 20); });
            int exponent = 0;
            EXPECT_EQ(fir.set_taps(wide.data(), state, -3), Status::ok);
            EXPECT_EQ(fir.get_taps(state, narrow.data(), &exponent), Status::ok);
            // Shifting -2^20 right by six gives -2^14 = -16384, and the exponent rises by the same
            // six, from -3 to 3. Five would give -32768, which fits 16 bits but is not what is
            // expected.
            EXPECT_EQ(number(narrow[0]).real(), -16384);
            EXPECT_EQ(exponent, 3);
            // Freeing must succeed for the state in the caller's buffer as well as for the
            // allocated ones.
            EXPECT_EQ(fir.free(state), Status::ok);
        }
    }
}

TEST_P(Fir, RealFloatTapsKeepTheirValue) { check_float_taps(RealFir{v}, random); }
TEST_P(Fir, ComplexFloatTapsKeepTheirValue) { check_float_taps(ComplexFir{v}, random); }

// For zero, infinity and NaN no power of two brings the largest tap into range, so a search for
// one must still end. The status is checked, not the filter such taps make.
TEST_P(Fir, SurvivesTapsWithoutAScale) {
    const RealFir fir{v};
    for (const float tap : {0.0f, INFINITY, NAN}) {
        VekFirState* state = nullptr;
        EXPECT_EQ(fir.float_alloc(&state, &tap, 1, nullptr), Status::ok);
        fir.free(state);
    }
}

// The header and the arrays, as the worked examples lay them out. Offsets are those of words 1, 2, 9, 11 and 14 (the
// taps, the line, the 16-bit taps, the window starts and the work buffer); a row lists, for each coefficient of a
// multi-rate output, the stored tap behind it, or -1.
struct Layout {
    // The variants that share this arrangement; the row is checked once for each.
    std::vector<Variant> variants;
    bool complex, multi_rate;
    Shape shape;
    std::array<u32, 5> offsets;
    // Words 5, 7, 12 and 13. The history counts parts, so the complex {10, 3, 1, 2, 1} has 8 for
    // its 4 samples. The stride is in bytes in a multi-rate state but in 16-bit elements in w7's
    // real single-rate one.
    int copy_limit, first_pass, stride, history;
    // The table has 4 * up + 1 words. {1, 2, 8} for up 3 means that it begins 1, 2 and that word
    // 12 is 8. Where listed, the last word is 4 * down on px and m6 and 0 on a6 and w7.
    std::vector<int> starts = {};  // the first of the table, and its last word unless empty
    // For {5, 2, 0, 3, 0} the first output is at 3 * 2 = 6 among the raised samples. Those at even
    // places are not zeros, so taps 4, 2 and 0 count, stored in reverse as 0, 2 and 4. The next is
    // at 9 and takes stored taps 1 and 3.
    std::vector<std::vector<int>> rows = {};
};

// Offsets are bytes from the start of the state and multiples of 16. A single-rate row has 0 for
// the window starts, and a multi-rate row has 0 for the work buffer.
const Layout layouts[] = {
    {{px, m6, a6}, false, false, {1}, {80, 96, 112, 0, 128}, 5, 0, 0, 0},
    {{w7}, false, false, {1}, {80, 96, 128, 0, 192}, 8, 0, 8, 0},
    {{w7}, false, false, {5}, {80, 112, 176, 0, 304}, 16, 0, 16, 0},
    {{px, m6}, true, false, {3}, {80, 112, 176, 0, 176}, 10, 0, 0, 0},
    {{a6, w7}, true, false, {3}, {80, 112, 176, 0, 224}, 10, 0, 0, 0},
    {{px, m6}, false, true, {3}, {112, 176, 128, 80, 0}, 5, 3, 0, 3, {1, 2, 3, 4, 4}, {{0, 1, 2}}},
    {{a6, w7}, false, true, {3}, {112, 176, 128, 80, 0}, 5, 4, 8, 3, {2, 2, 2, 2, 0}, {{0, 1, 2, -1}}},
    {{a6, w7}, false, true, {4}, {112, 192, 128, 80, 0}, 9, 4, 8, 4, {2, 2, 2, 2, 0}, {{0, 1, 2, 3}}},
    {{px, m6}, false, true, {10, 3, 1, 2, 1}, {144, 336, 192, 80, 0}, 9, 6, 0, 4, {1, 2, 8}},
    {{px, m6}, true, true, {10, 3, 1, 2, 1}, {80, 160, 224, 512, 0}, 18, 12, 0, 8, {1, 2, 8}},
    {{a6, w7}, false, true, {10, 3, 1, 2, 1}, {144, 336, 192, 80, 0}, 9, 8, 8, 4},
    {{a6, w7},
     false,
     true,
     {5, 2, 0, 3, 0},
     {128, 272, 160, 80, 0},
     13,
     4,
     8,
     3,
     {2, 4, 2, 4, 2, 4, 2, 4, 0},
     {{0, 2, 4, -1}, {1, 3, -1, -1}, {0, 2, 4, -1}, {1, 3, -1, -1}}},
    {{px, m6},
     false,
     true,
     {5, 2, 1, 3, 2},
     {128, 272, 160, 80, 0},
     13,
     2,
     0,
     3,
     {2, 3, 5, 6, 8, 9, 11, 12, 12},
     {{1, 3, -1}, {0, 2, 4}, {1, 3, -1}, {0, 2, 4}}},
    {{px, m6},
     false,
     true,
     {1, 3, 0, 1, 0},
     {144, 208, 160, 80, 0},
     5,
     3,
     0,
     1,
     {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 4},
     {{0}, {-1}, {-1}, {0}}},
};

// The 16-bit copy of each coefficient of output k of a multi-rate cycle, as the variant arranges them.
template <class Sample>
Sample coefficient(const VekFirState& state, Variant v, int k, int j) {
    const auto* const table = reinterpret_cast<const Sample*>(state.narrow_taps());
    // Without hzb, four outputs are interleaved: coefficient j of each stands side by side. With a
    // history of 3, k = 5 and j = 1 lie at 4 * (3 + 1) + 1 = 17. The history counts parts, hence
    // the division.
    if (!veks::has_hzb(v)) return table[4 * (k / 4 * state.history / veks::part_count<Sample> + j) + k % 4];
    // With hzb, each output has a row of its own, stride bytes long: at stride 8 and 16-bit
    // samples, k = 1 and j = 2 lie at 4 + 2 = 6.
    return table[k * state.stride / int{sizeof(Sample)} + j];
}

// Builds a state for each row and variant and reads it as plain words, so a change to the header
// or to the order of the arrays fails here even if filtering still works.
TEST(FirLayout, HeaderWordsAndTapsAreAsLaidOut) {
    for (const Layout& l : layouts) {
        for (const Variant v : l.variants) {
            const Shape& s = l.shape;
            SCOPED_TRACE(testing::Message() << name_of(v) << (l.complex ? " complex, " : " real, ") << s.taps
                                            << " taps, " << s.up << '/' << s.down);
            Random random{7};
            // Taps large enough to shift once: the 16-bit copies must come from the shifted ones.
            auto taps = noise<Vek32sc>(random, s.taps, 40000);
            // Pins the peak: 40000 is past 16 bits and 20000 is not, so the shift is exactly one
            // whatever the noise holds.
            taps[0] = {40000, -40000};
            std::vector<i32> real_taps(s.taps);
            std::transform(taps.begin(), taps.end(), real_taps.begin(), [](Vek32sc z) { return z.re; });
            int size = 0;
            const bool multi = l.multi_rate;
            if (l.complex) {
                multi ? OF(v, veksFIRMRGetStateSize32sc_16sc)(s.taps, s.up, s.down, &size)
                      : OF(v, veksFIRGetStateSize32sc_16sc)(s.taps, &size);
            } else {
                multi ? OF(v, veksFIRMRGetStateSize32s_16s)(s.taps, s.up, s.down, &size)
                      : OF(v, veksFIRGetStateSize32s_16s)(s.taps, &size);
            }
            std::vector<u8> buffer(size + 3);
            VekFirState* state = nullptr;
            // An address three bytes off, so the init has to find an aligned place for the state
            // within the size it asked for.
            u8* const at = &buffer[3];
            if (l.complex && multi) {
                OF(v, veksFIRMRInit32sc_16sc)
                (&state, taps.data(), s.taps, 2, s.up, s.up_phase, s.down, s.down_phase, nullptr, at);
            } else if (l.complex) {
                OF(v, veksFIRInit32sc_16sc)(&state, taps.data(), s.taps, 2, nullptr, at);
            } else if (multi) {
                OF(v, veksFIRMRInit32s_16s)
                (&state, real_taps.data(), s.taps, 2, s.up, s.up_phase, s.down, s.down_phase, nullptr, at);
            } else {
                OF(v, veksFIRInit32s_16s)(&state, real_taps.data(), s.taps, 2, nullptr, at);
            }
            // The statuses of the inits are not looked at, so this is what stops the test before a
            // null state is read.
            ASSERT_NE(state, nullptr);
            const auto* const word = reinterpret_cast<const u32*>(state);
            EXPECT_EQ(word[0], u32(l.complex ? multi ? 0x46493132 : 0x46493130 : multi ? 0x46493131 : 0x46493039));
            const std::array<u32, 5> offsets = {word[1], word[2], word[9], word[11], word[14]};
            EXPECT_EQ(offsets, l.offsets);
            // The array that lies furthest must begin at least 16 bytes before the end of the
            // memory asked for, even after the state was moved up to be aligned.
            EXPECT_LE(reinterpret_cast<u8*>(state) + *std::max_element(offsets.begin(), offsets.end()), at + size - 16);
            EXPECT_EQ(int(word[3]), s.taps);
            EXPECT_EQ(int(word[5]), l.copy_limit);
            EXPECT_EQ(int(word[7]), l.first_pass);
            EXPECT_EQ(int(word[12]), l.stride);
            EXPECT_EQ(int(word[13]), l.history);
            EXPECT_EQ(word[15], 0u);
            if (multi) {
                EXPECT_EQ((std::array<int, 4>{int(word[4]), int(word[6]), int(word[16]), int(word[17])}),
                          (std::array<int, 4>{s.up, s.down, s.up_phase, s.down_phase}));
            }

            // The 32-bit taps reversed and shifted; the 16-bit ones copied from them.
            const auto* const wide = reinterpret_cast<const i32*>(word) + word[1] / 4;
            const int parts = l.complex ? 2 : 1, shift = 1;
            // The taps were given with the exponent 2; halving them adds one, so that tap times
            // power keeps its value.
            EXPECT_EQ(int(word[8]), 2 + shift);
            for (int i = 0; i < s.taps; ++i) {
                const Vek32sc tap = taps[s.taps - 1 - i];
                // The shift rounds towards minus infinity, so an odd negative tap such as -7 is
                // stored as -4.
                EXPECT_EQ(wide[parts * i], tap.re >> shift);
                if (l.complex) {
                    EXPECT_EQ(wide[2 * i + 1], tap.im >> shift);
                }
            }
            const auto* const narrow = reinterpret_cast<const i16*>(word) + word[9] / 2;
            if (!multi && !l.complex) {
                // w7 keeps four rows of the real taps, row r displaced by r + 1 places and filled
                // up with zeros. For 5 taps at stride 16, row 0 has them at 1 to 5 and row 3 at 4
                // to 8. The other variants have one row with no displacement.
                const int m = v == w7 ? l.stride : 0;
                for (int row = 0; row < (v == w7 ? 4 : 1); ++row) {
                    for (int e = 0; e < std::max(m, s.taps); ++e) {
                        const int i = e - (v == w7 ? row + 1 : 0);
                        EXPECT_EQ(narrow[row * m + e], i >= 0 && i < s.taps ? wide[i] : 0) << row << ' ' << e;
                    }
                }
            } else if (!multi && veks::has_hzb(v)) {
                for (int i = 0; i < s.taps; ++i) {
                    // Two rows of pairs, (re, -im) and then (im, re). Multiplying a sample's two
                    // parts by a pair and adding gives the real part of the product from the first
                    // row and the imaginary part from the second.
                    EXPECT_EQ((std::array{narrow[2 * i], narrow[2 * i + 1], narrow[2 * s.taps + 2 * i],
                                          narrow[2 * s.taps + 2 * i + 1]}),
                              (std::array<i16, 4>{i16(wide[2 * i]), i16(-wide[2 * i + 1]), i16(wide[2 * i + 1]),
                                                  i16(wide[2 * i])}));
                }
            }

            if (multi) {
                const auto* const starts = reinterpret_cast<const i32*>(word) + word[11] / 4;
                if (!l.starts.empty()) {
                    EXPECT_EQ(std::vector<int>(starts, starts + l.starts.size() - 1),
                              std::vector<int>(l.starts.begin(), l.starts.end() - 1));
                    // The last word is looked up by its own index, because a row may list fewer of
                    // the starts than the table has.
                    EXPECT_EQ(starts[4 * s.up], l.starts.back());
                }
            }
            for (int k = 0; k < int(l.rows.size()); ++k) {
                for (int j = 0; j < int(l.rows[k].size()); ++j) {
                    const int behind = l.rows[k][j];
                    // A missing tap must be stored as 0, since the kernel multiplies by whatever
                    // stands in that place.
                    EXPECT_EQ(coefficient<i16>(*state, v, k, j), behind < 0 ? 0 : wide[behind]) << k << ' ' << j;
                }
            }
        }
    }
}

// w7 carries copies of a6's real kernels that nothing calls; on a6's arrangement of a state they compute what a6's
// kernels do, block by block and sample by sample, and leave the same line.
TEST(FirKernels, TheCopiesInWSevenFilterAsASixDoes) {
    Random random{3};
    constexpr int taps_len = 37, block = 200, len = 300;
    const std::vector<i32> taps = noise<i32>(random, taps_len, 1 << 20);
    const std::vector<i16> line = noise<i16>(random, taps_len, 30000), x = noise<i16>(random, len, 30000);
    VekFirState *by_routine = nullptr, *by_a6 = nullptr, *by_w7 = nullptr;
    // All three states come from a6's routine, because w7's copies expect that arrangement and not
    // the one w7 gives its own states.
    for (VekFirState** state : {&by_routine, &by_a6, &by_w7})
        ASSERT_EQ(a6_veksFIRInitAlloc32s_16s(state, taps.data(), taps_len, 4, line.data()), Status::ok);
    std::vector<i16> expected(len), y_a6(len), y_w7(len), routine_line(taps_len), line_a6(taps_len), line_w7(taps_len);
    constexpr VekScaleFactor sf = 9;
    ASSERT_EQ(a6_veksFIR32s_16s_Sfs(x.data(), expected.data(), len, by_routine, sf), Status::ok);
    // The first 200 samples go in as a block and the last 100 one at a time, so the single-sample
    // kernel must take up the line where the block left it.
    EXPECT_EQ(a6_ownFIRSR32s_16s_Sfs(by_a6, x.data(), y_a6.data(), block, sf), Status::ok);
    EXPECT_EQ(w7_ownFIRSR32s_16s_Sfs(by_w7, x.data(), y_w7.data(), block, sf), Status::ok);
    for (int i = block; i < len; ++i) {
        EXPECT_EQ(a6_ownFIRSROne32s_16s_Sfs(by_a6, x[i], &y_a6[i], sf), Status::ok);
        EXPECT_EQ(w7_ownFIRSROne32s_16s_Sfs(by_w7, x[i], &y_w7[i], sf), Status::ok);
    }
    EXPECT_EQ(y_a6, expected);
    EXPECT_EQ(y_w7, expected);
    // The lines are read through the routine, which gives them newest first, so the comparison
    // does not depend on where each state keeps its position.
    a6_veksFIRGetDlyLine32s_16s(by_routine, routine_line.data());
    a6_veksFIRGetDlyLine32s_16s(by_a6, line_a6.data());
    a6_veksFIRGetDlyLine32s_16s(by_w7, line_w7.data());
    EXPECT_EQ(line_a6, routine_line);
    EXPECT_EQ(line_w7, routine_line);
    for (VekFirState* state : {by_routine, by_a6, by_w7}) a6_veksFIRFree32s_16s(state);
}

TEST_P(Fir, ReportsItsVariantsSize) {
    int size = 0;
    RealFir{v}.size(64, &size);
    EXPECT_EQ(size, v == w7 ? 17728 : 17648);
    // INT_MAX taps of four bytes need more than an int can count, so a status must come back and
    // not a wrapped size.
    EXPECT_EQ(RealFir{v}.size(INT_MAX, &size), Status::no_memory);
}

TEST_P(Fir, RefusesBadArguments) {
    const RealFir fir{v};
    const i32 taps[] = {1, 2, 3};
    i16 samples[6] = {};
    VekFirState* state = nullptr;
    // Both the taps and the length are wrong here, which fixes the order of the checks: pointers
    // come before the length.
    EXPECT_EQ(fir.alloc(&state, nullptr, 0, 0, nullptr), Status::null_pointer);
    EXPECT_EQ(fir.alloc(&state, taps, 0, 0, nullptr), Status::bad_fir_length);
    EXPECT_EQ(fir.multi_alloc(&state, taps, 3, 0, 0, 0, 1, 0, nullptr), Status::bad_fir_factor);
    // A phase must lie below its factor, so with up 2 the phases are 0 and 1.
    EXPECT_EQ(fir.multi_alloc(&state, taps, 3, 0, 2, 2, 1, 0, nullptr), Status::bad_fir_phase);
    EXPECT_EQ(state, nullptr);

    fail_each_allocation([&] {
        // Leaves at once if the state could not be allocated, before anything below uses it.
        VEKS_TRY(fir.multi_alloc(&state, taps, 3, 0, 2, 0, 1, 0, nullptr));
        EXPECT_EQ(fir.block(samples, samples, 0, state, 0), Status::bad_size);
        // The state is multi-rate and real, so both the single-sample call and the complex free
        // must refuse it. The refused free must leave it usable for the filtering that follows.
        EXPECT_EQ(fir.one(1, samples, state, 0), Status::wrong_context);
        EXPECT_EQ(ComplexFir{v}.free(state), Status::wrong_context);
        // Three iterations at up 2 fill the six samples exactly. The status is kept until the
        // state is freed, so a failure here does not leak it.
        const Status status = fir.in_place(samples, 3, state, 0);
        fir.free(state);
        return status;
    });
}

IN_EVERY_VARIANT(Fir);

}  // namespace
