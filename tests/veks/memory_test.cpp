// Allocation, and the routines that only move elements: copy, set, zero, flip, and the sample-rate steps.
#include "tests/veks/routine.h"

namespace {

using namespace test;
using Memory = VariantTest;

const Routines& routines() {
    static const Routines all = {VEKS_MOVES(ROUTINE_ROW)};
    return all;
}

TEST_P(Memory, EveryMovePutsTheRightElementsInPlace) {
    routines().each(v, [&](const Routine& routine) {
        for (int len = 1; len <= 70; ++len) {
            // The length of the call comes from input even for Set and Zero, whose results do not
            // depend on its values.
            const Numbers value = operands(*routine.output, 1, random), input = operands(*routine.output, len, random);
            Numbers expected = routine.is("Set") ? Numbers(len, value[0]) : routine.is("Zero") ? Numbers(len) : input;
            if (routine.is("Flip")) std::ranges::reverse(expected);
            ASSERT_EQ(routine({value, input, 0, 0, random()}).output, expected);
        }
    });
}

TEST_P(Memory, OnlyOneVariantsFlipQuietsASignallingNan) {
    // The flip carries the signalling NaN from bits[0] to bits[1], where a6 leaves it with the
    // quiet bit set. The check compares integers because a NaN is unequal to itself.
    u64 bits[] = {0x7FF0000000000001, 0};
    OF(v, veksFlip_64f_I)(reinterpret_cast<double*>(bits), 2);
    EXPECT_EQ(bits[1], v == a6 ? 0x7FF8000000000001u : 0x7FF0000000000001u);
}

TEST_P(Memory, RefusesBadArguments) { check_refusals(routines(), v); }

// Chosen for a routine that takes void* and returns nothing; it must accept null.
void check_allocator(Variant, void (*free)(void*)) { free(nullptr); }

template <class T>
void check_allocator(Variant v, T* (*allocate)(int)) {
    // The last length still has a byte count that fits an int, 268435455 * 8 = 2147483640 for
    // 8-byte elements, and must be refused all the same.
    for (const int len : {0, -1, static_cast<int>(INT_MAX / sizeof(T))}) EXPECT_EQ(allocate(len), nullptr);
    fail_each_allocation([&] {
        T* const block = allocate(3);
        // Null is the right answer when the allocation was made to fail, so it is passed on as a
        // status and not as a test failure.
        if (!block) return Status::no_memory;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 32, 0u);
        std::fill_n(block, 3, T{});
        OF(v, veksFree)(block);
        return Status::ok;
    });
}

TEST_P(Memory, BlocksAreAlignedOrNull) {
#define CHECK(Result, name, ...) check_allocator(v, OF(v, name));
    VEKS_ALLOCATION(CHECK)
#undef CHECK
}

template <class T>
void check_sampler(bool up, Status (*sample)(const T*, int, T*, int*, int, int*), Random& random) {
    constexpr int blocks[] = {1, 7, 2, 13, 49, 4099};  // across the lengths where w7 changes kernels
    for (const int factor : {1, 2, 3, 9}) {
        const int first_phase = random() % factor;
        int phase = first_phase, len = 0;
        std::vector<T> stream, output, expected;
        for (const int block : blocks) {
            const auto input = noise<T>(random, block, 1000);
            auto result = noise<T>(random, block * factor, 1000);
            // Each call reads phase and leaves it for the next, so the six blocks must join up as
            // one stream. result has room for the upward case; only its first len elements count.
            ASSERT_EQ(sample(input.data(), block, result.data(), &len, factor, &phase), Status::ok);
            stream.insert(stream.end(), input.begin(), input.end());
            output.insert(output.end(), result.begin(), result.begin() + len);
        }
        // With factor 3 and first_phase 1, going up turns x, y into 0 x 0 0 y 0, and going down
        // keeps elements 1, 4, 7 and so on.
        for (int i = 0; i < std::ssize(stream) * (up ? factor : 1); ++i) {
            if (up) expected.push_back(i % factor == first_phase ? stream[i / factor] : T{});
            if (!up && i % factor == first_phase) expected.push_back(stream[i]);
        }
        EXPECT_TRUE(output == expected) << "factor " << factor;
    }
    T x{};
    int len = -1, phase = 2;
    // Each call mends the fault that the one before was refused for, which fixes the order of the
    // checks: pointer, size, factor, phase. A phase must lie below its factor, so 2 is too large
    // for 2. len must keep its -1 throughout.
    EXPECT_EQ(sample(&x, 0, nullptr, &len, 0, &phase), Status::null_pointer);
    EXPECT_EQ(sample(&x, 0, &x, &len, 0, &phase), Status::bad_size);
    EXPECT_EQ(sample(&x, 1, &x, &len, 0, &phase), Status::bad_sample_factor);
    EXPECT_EQ(sample(&x, 1, &x, &len, 2, &phase), Status::bad_sample_phase);
    EXPECT_EQ(len, -1);
}

TEST_P(Memory, SampleRateStepsCarryTheirPhaseAcrossBlocks) {
// The direction is read from the routine's name, since both directions share one signature.
#define CHECK(name, ...) check_sampler(std::string_view(#name).starts_with("veksSampleUp"), OF(v, name), random);
    VEKS_SAMPLING(CHECK)
#undef CHECK
}

IN_EVERY_VARIANT(Memory);

}  // namespace
