/*
 * Runs the real and complex adaptive filters in step with a model kept in wide arithmetic and
 * demands bit-equal outputs, taps and samples. A macro binds both families of routines to one set
 * of member names, so each check is a template that takes either. In a step the sample enters the
 * delay line first, the filter reads the line next, and adaptation changes the taps last. A second
 * check lets one filter learn the taps of another, and a third tries bad arguments and failing
 * allocations.
 */
#include <deque>

#include "tests/veks/support.h"

namespace {

using namespace test;
using Lms = VariantTest;

// clang-format off
#define LMS_ROUTINES(Name, tag, SampleType)                                                           \
    struct Name {                                                                                     \
        using Sample = SampleType;                                                                    \
        using Tap = veks::WithParts<Sample, i32>;                                                     \
        Variant v;                                                                                    \
        MEMBER(alloc, veksFIRLMSMRInitAlloc##tag) MEMBER(free, veksFIRLMSMRFree##tag)                 \
        MEMBER(set_taps, veksFIRLMSMRSetTaps##tag) MEMBER(get_taps, veksFIRLMSMRGetTaps##tag)         \
        MEMBER(own_taps, veksFIRLMSMRGetTapsPointer##tag) MEMBER(set_mu, veksFIRLMSMRSetMu##tag)      \
        MEMBER(set_line, veksFIRLMSMRSetDlyLine##tag) MEMBER(get_line, veksFIRLMSMRGetDlyLine##tag)   \
        MEMBER(get_sample, veksFIRLMSMRGetDlyVal##tag) MEMBER(put, veksFIRLMSMRPutVal##tag)           \
        MEMBER(filter, veksFIRLMSMROne##tag) MEMBER(put_and_filter, veksFIRLMSMROneVal##tag)          \
        MEMBER(adapt, veksFIRLMSMRUpdateTaps##tag)                                                    \
    }
// clang-format on

LMS_ROUTINES(RealLms, 32s_16s, i16);
LMS_ROUTINES(ComplexLms, 32sc_16sc, Vek16sc);

struct Shape {
    int taps, up, delay;

    // Adaptation reads back as far as delay + (taps - 1) * up, so the line must hold more than the
    // filter itself reads. {72, 2, 6} gives 6 + 72 * 2 = 150 samples.
    int line() const { return delay + taps * up; }
};

constexpr Shape modem_shapes[] = {{72, 2, 6}, {48, 1, 1}, {100, 1, 1}};

// Drops the fraction and keeps the low 32 bits, so 2^31 becomes -2^31. A part must fit 64 bits, or
// the first cast is undefined.
Number wrapped(Number z) {
    return each_part(z, [](Real x) -> Real { return static_cast<i32>(static_cast<i64>(x)); });
}

// floor makes this an arithmetic right shift for negative parts too: -1 shifted by 16 stays -1.
Number shifted(Number z, int bits) {
    return each_part(z, [=](Real x) { return std::floor(std::ldexp(x, -bits)); });
}

template <class L>
void check_against_definition(const L& lms, Shape s, Random& random) {
    using Tap = typename L::Tap;
    using Sample = typename L::Sample;
    auto taps = noise<Tap>(random, s.taps, INT_MAX);
    auto line = noise<Sample>(random, s.line(), 32767);
    int index = random() % s.line();
    VekFirLmsMrState* state = nullptr;
    ASSERT_EQ(lms.alloc(&state, taps.data(), s.taps, line.data(), index, s.up, s.delay, 0), Status::ok);

    Numbers model = numbers(taps);
    std::deque<Number> past;  // newest first
    // index names the oldest sample, so pushing to the front from there leaves the newest at
    // past[0].
    for (int i = 0; i < s.line(); ++i) past.push_front(number(line[(index + i) % s.line()]));
    for (int step = 0; step < 3 * s.line() + 20; ++step) {
        Sample sample = noise<Sample>(random, 1, 32767)[0];
        if (step % 7 == 0) sample = veks::map_parts(sample, [](i16) -> i16 { return -32768; });
        past.push_front(number(sample));
        Tap output{};
        // Even steps call put and then filter, odd steps the combined routine, so each must leave
        // a line that the other can go on from.
        step % 2 ? lms.put_and_filter(sample, &output, state) : (lms.put(sample, state), lms.filter(&output, state));
        Number sum = 0;
        // Only the upper 16 bits of a tap take part. Tap j meets the sample j * up steps old.
        for (int j = 0; j < s.taps; ++j) sum += shifted(model[j], 16) * past[j * s.up];
        ASSERT_EQ(number(output), wrapped(sum));

        // Taps that stand still for a few outputs are read another way.
        if (step / 4 % 2 == 1) continue;
        // Steps 0 to 3 adapt, 4 to 7 do not, and so on. mu spans 0 to 131072, and with the larger
        // errors the product can pass 32 bits, which is why it is wrapped before the shift.
        const int mu = random() % 0x20001;
        const Tap error = noise<Tap>(random, 1, step % 3 ? 3000 : 100000)[0];
        lms.set_mu(state, mu);
        lms.adapt(error, state);
        // For an error of 3000 and a mu of 65536 a part is 196608000 + 16384, which shifted by 15
        // gives 6000.
        const Number gain = shifted(wrapped(number(error) * Real(mu) + Number(16384, 16384)), 15);
        for (int j = 0; j < s.taps; ++j) model[j] = wrapped(model[j] + gain * conj(past[s.delay + j * s.up]));
    }
    lms.get_taps(state, taps.data());
    EXPECT_EQ(numbers(taps), model);
    Tap* own = nullptr;
    lms.own_taps(state, &own);
    // The routines keep their own taps in reverse order, last tap first.
    EXPECT_TRUE(std::equal(taps.rbegin(), taps.rend(), own));
    lms.get_line(state, line.data(), &index);
    EXPECT_EQ(number(line[index]), past[s.line() - 1]);
    // Position 0 is the sample under the last tap; delay + up - 1 older ones lie behind it in the
    // line.
    lms.get_sample(state, &line[0], 0);
    EXPECT_EQ(number(line[0]), past[(s.taps - 1) * s.up]);

    lms.set_taps(state, nullptr);
    // own still points at the live taps, so the null setting shows there as a zero.
    EXPECT_EQ(own[0], Tap{});
    EXPECT_EQ(lms.set_line(state, nullptr, s.line()), Status::bad_size);
    lms.free(state);
}

TEST_P(Lms, FollowsItsDefinitionBitForBit) {
    std::vector<Shape> shapes = {{1, 1, 0}, {7, 1, 0}, {8, 2, 0}, {13, 2, 1}, {9, 3, 4}, {60, 1, 2}, {120, 1, 3}};
    shapes.insert(shapes.end(), std::begin(modem_shapes), std::end(modem_shapes));
    in_each_lane_width([&] {
        for (const Shape shape : shapes) {
            SCOPED_TRACE(shape.taps);
            check_against_definition(RealLms{v}, shape, random);
            check_against_definition(ComplexLms{v}, shape, random);
        }
    });
}

// A second filter, which never adapts, is the unknown channel. Errors are applied `delay` samples late.
template <class L>
void check_identifies_a_channel(const L& lms, Shape s, Random& random) {
    using Tap = typename L::Tap;
    using veks::operator-;
    const auto channel = noise<Tap>(random, s.taps, 1 << 26);
    VekFirLmsMrState *unknown = nullptr, *learner = nullptr;
    lms.alloc(&unknown, channel.data(), s.taps, nullptr, 0, s.up, s.delay, 0);
    lms.alloc(&learner, nullptr, s.taps, nullptr, 0, s.up, s.delay, 8192);
    // Starting with delay zeros keeps the front exactly delay steps old. With a delay of 2, the
    // error of step 0 reaches adapt at step 2, when adapt reads the samples that were current at
    // step 0.
    std::deque<Tap> errors(s.delay);
    for (const auto sample : noise<typename L::Sample>(random, 6000, 8000)) {
        Tap wanted{}, got{};
        lms.put_and_filter(sample, &wanted, unknown);
        lms.put_and_filter(sample, &got, learner);
        errors.push_back(veks::map_parts(wanted - got, [](i32 part) { return part >> 15; }));
        lms.adapt(errors.front(), learner);
        errors.pop_front();
    }
    std::vector<Tap> learnt(s.taps);
    lms.get_taps(learner, learnt.data());
    // Integer division makes the limit 671088, one percent of the channel's amplitude.
    EXPECT_LT(distance(numbers(learnt), numbers(channel)), (1 << 26) / 100);
    lms.free(unknown);
    lms.free(learner);
}

TEST_P(Lms, IdentifiesAChannelAtTheModemsSizes) {
    for (const Shape shape : modem_shapes) {
        check_identifies_a_channel(RealLms{v}, shape, random);
        check_identifies_a_channel(ComplexLms{v}, shape, random);
    }
}

TEST_P(Lms, RefusesBadArguments) {
    const RealLms lms{v};
    VekFirLmsMrState* state = nullptr;
    // The null pointer is reported ahead of the zero length.
    EXPECT_EQ(lms.alloc(nullptr, nullptr, 0, nullptr, 0, 1, 0, 1), Status::null_pointer);
    // For the last shape taps * up does not fit an int, so line() must not be called on it here.
    for (const Shape s : {Shape{0, 1, 0}, {4, 0, 0}, {4, 1, -1}, {INT_MAX, 2, 0}})
        EXPECT_EQ(lms.alloc(&state, nullptr, s.taps, nullptr, 0, s.up, s.delay, 1), Status::bad_size);
    fail_each_allocation([&] {
        VEKS_TRY(lms.alloc(&state, nullptr, 4, nullptr, 0, 1, 0, 1));
        // The state comes from the real alloc, and the complex routine must notice that.
        EXPECT_EQ(ComplexLms{v}.put({}, state), Status::wrong_context);
        EXPECT_EQ(lms.filter(nullptr, state), Status::null_pointer);
        return lms.free(state);
    });
}

IN_EVERY_VARIANT(Lms);

}  // namespace
