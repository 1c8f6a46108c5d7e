// The QAM receivers' kernels in 256-bit lanes against their other forms, on the same taps, line and decisions: every
// tap, accumulator, path and output must come out the same to the bit. The 128-bit equaliser is held against its
// definition on every processor; the wide forms run wherever the processor has the lanes, in the 32-bit build too.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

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

template <int N>
void jitter_forms_agree() {
    if (!test::processor_runs_wide_lanes()) GTEST_SKIP() << "no 256-bit lanes on this processor";
    Signal signal;
    JitterPredictor<N> narrow, wide;
    for (int k = 0; k < N; ++k) {
        narrow.set_tap(k, static_cast<i16>(signal.value()));
        wide.set_tap(k, narrow.tap(k));
    }
    for (int step = 0; step < 400; ++step) {
        const i32 jitter = signal.value();
        ASSERT_EQ(narrow.predict(jitter), wide.predict(jitter));
        const i32 pull = signal.value() * 2;
        narrow.adapt(pull, Lanes::narrow);
        wide.adapt(pull, Lanes::wide);
        ASSERT_TRUE(same_bits(narrow, wide)) << "step " << step;
    }
}

// The fax's canceller and V.32bis's.
TEST(WideLanes, JitterCancellerFormsAgree) {
    jitter_forms_agree<64>();
    jitter_forms_agree<120>();
}

// Points from the slicer at every rate, through the range where metrics are equal and past the slicer's range.
TEST(WideLanes, ViterbiDecoderFormsAgree) {
    if (!test::processor_runs_wide_lanes()) GTEST_SKIP() << "no 256-bit lanes on this processor";
    Signal signal;
    for (const int bits : {3, 4, 5, 6}) {
        ViterbiDecoder narrow, wide;
        for (int symbol = 0; symbol < 1000; ++symbol) {
            const SubsetDecisions decisions = slice_subsets(bits, symbol % 50 == 0 ? Iq{} : signal.point());
            ASSERT_EQ(narrow.add_compare_select(decisions, Lanes::narrow),
                      wide.add_compare_select(decisions, Lanes::wide));
            ASSERT_TRUE(same_bits(narrow, wide)) << bits << " bits, symbol " << symbol;
        }
    }
}

}  // namespace
