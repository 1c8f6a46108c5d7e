// The QAM receivers' kernels in every lane width that the processor runs against their definitions, written out one
// by one, on the same taps, line and decisions: every tap, output and path must come out the same to the bit. The
// 128-bit forms run on every processor, and the wide forms wherever the processor has the lanes, in the 32-bit build
// too.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "modem/datapump/lowspeed/qam/equaliser.h"
#include "modem/datapump/lowspeed/qam/jitter.h"
#include "modem/datapump/lowspeed/qam/trellis.h"
#include "tests/support/processor.h"

namespace {

using namespace k41;
using namespace k41::pump;

template <class T>
bool same_bits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Points out to full scale and errors beyond it, so that the clipping, the saturating packs and the wrapping sums are
// all met; a third of the steps at full scale.
struct Signal {
    std::mt19937 random{41};
    i32 value() {
        const i32 x = std::uniform_int_distribution<i32>{-0x7FFF, 0x7FFF}(random);
        return random() % 3 == 0 ? (x < 0 ? -0x8000 : 0x7FFF) : x / 4;
    }
    Iq point() { return {value(), value()}; }
};

// The filter as its definition reads, one complex product at a time.
template <int N>
Iq filtered_one_by_one(const IqTaps<N>& taps, const IqLine<N>& line) {
    Iq sum;
    for (int k = 0; k < N; ++k) sum += taps[k] * line[k];
    return rounded(sum, 15);
}

// The LMS step as its definition reads, one accumulator at a time: each moves by the clipped error times the
// sample's conjugate, scaled by 2^Scale with rounding, and its tap is its rounded high half.
template <int N, int Scale>
struct StepOneByOne {
    std::array<Iq, N> accumulators;

    explicit StepOneByOne(const IqTaps<N>& taps) {
        for (int k = 0; k < N; ++k) accumulators[k] = taps[k] * 0x10000;
    }
    static i32 scaled(i32 x) { return Scale >= 0 ? x << Scale : (x + (1 << (-Scale - 1))) >> -Scale; }
    void step(const IqLine<N>& line, Iq error) {
        const Iq e = clipped(error);
        for (int k = 0; k < N; ++k) {
            const Iq x = line[k];
            accumulators[k] += {scaled(e.i * x.i + e.q * x.q), scaled(e.q * x.i - e.i * x.q)};
        }
    }
    Iq tap(int k) const { return (accumulators[k] + Iq{0x8000, 0x8000}) >> 16; }
};

template <int N, int Scale>
void equaliser_forms_agree() {
    const bool wide_too = test::processor_runs_wide_lanes();
    Signal signal;
    IqLine<N> line;
    IqTaps<N> narrow, wide;
    for (int k = 0; k < N; ++k) {
        narrow.set(k, signal.point());
        wide.set(k, narrow[k]);
    }
    StepOneByOne<N, Scale> definition(narrow);
    for (int step = 0; step < 400; ++step) {
        line.push(signal.point());
        ASSERT_EQ(narrow.filter(line, Lanes::narrow), filtered_one_by_one(narrow, line)) << "step " << step;
        // Every fifth step has no error, and must leave every tap as it was set or learnt.
        const Iq error = step % 5 == 0 ? Iq{} : signal.point() * 2;
        const auto sums = narrow.template adapt<Scale>(line, error, Lanes::narrow);
        definition.step(line, error);
        for (int k = 0; k < N; ++k) ASSERT_EQ(narrow[k], definition.tap(k)) << "step " << step << ", tap " << k;
        if (!wide_too) continue;
        ASSERT_EQ(wide.filter(line, Lanes::wide), filtered_one_by_one(wide, line)) << "step " << step;
        const auto wide_sums = wide.template adapt<Scale>(line, error, Lanes::wide);
        ASSERT_TRUE(same_bits(narrow, wide)) << "step " << step;
        if constexpr (N % 8 == 0) {
            ASSERT_TRUE(same_bits(sums, wide_sums)) << "step " << step;
            ASSERT_TRUE(same_bits(sums, wide.alternating_sums())) << "step " << step;
        }
    }
}

// The lengths and step scales of the V.22bis, V.32bis and fax equalisers and of the fax alternation's channel taps.
TEST(WideLanes, EqualiserFormsAgree) {
    equaliser_forms_agree<22, 1>();
    equaliser_forms_agree<48, -2>();
    equaliser_forms_agree<48, -3>();
    equaliser_forms_agree<24, -3>();
}

// The jitter predictor as it reads, one tap at a time: each jitter is saturated to 16 bits, and the prediction is
// twice the sum of each tap times the jitter seen that many steps before the newest, wrapped to 32 bits; a step moves
// each tap's accumulator by the saturated pull times the jitter that the tap weighs, and the tap is the accumulator's
// rounded high half.
template <int N>
struct PredictorOneByOne {
    std::array<i16, N> past{}, taps{};
    std::array<i32, N> accumulators{};

    void set_tap(int k, i16 tap) {
        taps[k] = tap;
        accumulators[k] = tap * 0x10000;
    }
    i32 predict(i32 jitter) {
        std::copy_backward(past.begin(), past.end() - 1, past.end());
        past[0] = sat16(jitter);
        i64 sum = 0;
        for (int k = 0; k < N; ++k) sum += taps[k] * past[k];
        return static_cast<i32>(static_cast<u32>(2 * sum));
    }
    void adapt(i32 pull) {
        for (int k = 0; k < N && pull != 0; ++k) {
            accumulators[k] = static_cast<i32>(static_cast<u32>(accumulators[k]) + sat16(pull) * past[k]);
            taps[k] = static_cast<i16>(static_cast<i32>(static_cast<u32>(accumulators[k]) + 0x8000) >> 16);
        }
    }
};

template <int N>
void jitter_forms_agree() {
    for (const Lanes lanes : test::forms_that_run(Lanes::narrow, Lanes::wide)) {
        SCOPED_TRACE(testing::Message() << N << " taps, " << (lanes == Lanes::wide ? "wide" : "narrow"));
        Signal signal;
        JitterPredictor<N> predictor;
        PredictorOneByOne<N> definition;
        for (int k = 0; k < N; ++k) {
            predictor.set_tap(k, static_cast<i16>(signal.value()));
            definition.set_tap(k, predictor.tap(k));
        }
        for (int step = 0; step < 400; ++step) {
            const i32 jitter = signal.value();
            ASSERT_EQ(predictor.predict(jitter), definition.predict(jitter)) << "step " << step;
            // Every seventh step pulls nothing, and must leave every tap as it stands.
            const i32 pull = step % 7 == 0 ? 0 : signal.value() * 2;
            predictor.adapt(pull, lanes);
            definition.adapt(pull);
            for (int k = 0; k < N; ++k)
                ASSERT_EQ(predictor.tap(k), definition.taps[k]) << "step " << step << ", tap " << k;
        }
    }
}

// The fax's canceller and V.32bis's.
TEST(WideLanes, JitterCancellerFormsAgree) {
    jitter_forms_agree<64>();
    jitter_forms_agree<120>();
}

// The encoder's trellis: the next state by state and Y2 Y1. A branch's subset is its Y2 Y1 over the Y0 of the state
// that it leaves, and the state it comes from is the one whose branch of that Y2 Y1 leads to it.
constexpr int next_state[trellis_states][4] = {{0, 2, 3, 1}, {4, 7, 5, 6}, {1, 3, 2, 0}, {7, 4, 6, 5},
                                               {2, 0, 1, 3}, {6, 5, 7, 4}, {3, 1, 0, 2}, {5, 6, 4, 7}};
int state_before(int state, int y) {
    for (int from = 0; from < trellis_states; ++from)
        if (next_state[from][y] == state) return from;
    return -1;
}
int subset_from(int from, int y) { return y << 1 | (from & 1); }

// The add-compare-select as it reads, on 32-bit path metrics with each branch's metric in steps of four (the decoder
// keeps a candidate's branch in the two low bits): each state is entered by the branch of the least path metric, the
// first Y2 Y1 of equals, and its survivor is the point of that branch's subset; the best state is the first of the
// least metric, which is taken from every state's metric and handed back.
struct ViterbiOneByOne {
    std::array<i32, trellis_states> metrics{};
    std::vector<std::array<u8, trellis_states>> survivors;
    std::vector<int> best;

    i32 add_compare_select(const SubsetDecisions& decisions) {
        std::array<i32, trellis_states> extended;
        std::array<u8, trellis_states> entered;
        for (int state = 0; state < trellis_states; ++state)
            for (int y = 0; y < 4; ++y) {
                const int from = state_before(state, y), subset = subset_from(from, y);
                const i32 candidate = metrics[from] + (decisions.distance[subset] & ~3);
                if (y > 0 && candidate >= extended[state]) continue;
                extended[state] = candidate;
                entered[state] = decisions.index[subset];
            }
        const int least = static_cast<int>(std::ranges::min_element(extended) - extended.begin());
        const i32 grown = extended[least];
        for (int state = 0; state < trellis_states; ++state) metrics[state] = extended[state] - grown;
        survivors.push_back(entered);
        best.push_back(least);
        return grown;
    }

    // The points on the best path, in time order, up to the newest.
    std::vector<u8> path(std::size_t length) const {
        std::vector<u8> points(length);
        for (std::size_t n = 0, state = best.back(); n < length; ++n) {
            points[length - 1 - n] = survivors[survivors.size() - 1 - n][state];
            state = state_before(state, points[length - 1 - n] >> 1 & 3);
        }
        return points;
    }
};

// Points from the slicer at every rate, through the range where metrics are equal and past the slicer's range. Each
// symbol's growth and the best path back over 100 symbols.
TEST(WideLanes, ViterbiDecoderFormsAgree) {
    for (const Lanes lanes : test::forms_that_run(Lanes::narrow, Lanes::wide)) {
        Signal signal;
        for (const int bits : {3, 4, 5, 6}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, " << (lanes == Lanes::wide ? "wide" : "narrow"));
            ViterbiDecoder decoder;
            ViterbiOneByOne definition;
            for (int symbol = 0; symbol < 1000; ++symbol) {
                const SubsetDecisions decisions = slice_subsets(bits, symbol % 50 == 0 ? Iq{} : signal.point());
                ASSERT_EQ(decoder.add_compare_select(decisions, lanes), definition.add_compare_select(decisions))
                    << "symbol " << symbol;
                std::vector<u8> path(std::min(symbol + 1, 100));
                decoder.trace_back(0, path);
                ASSERT_EQ(path, definition.path(path.size())) << "symbol " << symbol;
            }
        }
    }
}

}  // namespace
