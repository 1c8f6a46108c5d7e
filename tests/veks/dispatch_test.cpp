// The processor's identity, the variant that it gets, and control of its floating-point units.
#include "modem/veks/core/dispatch.h"

#include <bit>
#include <cstring>

#include "modem/common/identity.h"
#include "modem/veks/veks.h"
#include "rig/kernel/machine.h"
#include "tests/veks/support.h"

namespace {

using namespace test;

constexpr u32 pqd = 1 << 23, hzb = pqd | 1 << 25, hzb2 = hzb | 1 << 26, threads = hzb2 | 1 << 28;

rig::Processor processor(u32 family, u32 features, bool hzb3 = false, bool is_64_bit = false,
                         u32 logical_processors = 2) {
    u32 vendor[3];
    std::memcpy(vendor, k41::identity::cpu_vendor, sizeof vendor);
    return {true,
            {{0, {2, vendor[0], vendor[2], vendor[1]}},
             {1, {family << 8, logical_processors << 16, hzb3, features}},
             {0x80000000, {0x80000001, 0, 0, 0}},
             {0x80000001, {0, 0, 0, u32{is_64_bit} << 29}}}};
}

class Dispatch : public testing::Test {
protected:
    ~Dispatch() override {
        machine.processor.reset();
        InitStaticUseCPU(px);
    }

    rig::Machine& machine = rig::Machine::current();
};

TEST_F(Dispatch, EachProcessorGetsItsVariant) {
    rig::Processor other_maker = processor(15, hzb2), no_cpuid = other_maker;
    other_maker.leaves[0].ebx ^= 1;
    no_cpuid.has_cpuid = false;
    const std::tuple<rig::Processor, int, Variant> table[] = {
        {no_cpuid, 0, px},
        {other_maker, 0, px},
        {processor(4, 0), 0, px},
        {processor(5, 0), 1, px},
        {processor(5, pqd), 2, px},
        {processor(6, 0), 3, px},
        {processor(6, pqd), 4, m6},
        {processor(6, hzb), 5, a6},
        {processor(15, hzb2), 6, w7},
        {processor(15, threads, false, false, 1), 6, w7},
        {processor(15, threads), 7, w7},
        {processor(15, threads, true), 8, w7},
        {processor(6, threads, true, true), 9, px},
        {processor(7, hzb), 16, px},
        {processor(15, hzb), 17, px},
        {processor(15, hzb2, true, true), 32, px},
    };
    for (const auto& [cpu, code, variant] : table) {
        machine.processor = cpu;
        EXPECT_EQ(k41::raw(OF(variant, vekGetCpuType)()), code);
        EXPECT_TRUE(qawInitVEK());
        EXPECT_EQ(GetLib(), variant) << code;
        EXPECT_EQ(veksGetLibVersion()->cpuTag, name_of(variant));
    }
}

template <class Result, class... Parameters>
void expect_same_refusal(const char* name, Result (*entry)(Parameters...), Result (*routine)(Parameters...)) {
    if constexpr (std::is_void_v<Result>)
        entry(Parameters{}...);
    else
        EXPECT_TRUE(entry(Parameters{}...) == routine(Parameters{}...)) << name;
}

TEST_F(Dispatch, EveryEntryReachesTheInstalledVariant) {
    for (const Variant v : variants) {
        ASSERT_TRUE(InitStaticUseCPU(v));
#define CHECK(name, count) expect_same_refusal(#name, name, OF(v, name));
        VEKS_ENTRIES(CHECK)
#undef CHECK
        const i32 a = 2147483535, b = 817184043;
        i32 product = 0;
        veksMul_32s_Sfs(&a, &b, &product, 1, 40);
        EXPECT_EQ(product, v == w7 ? 1596062 : 1596063);
    }
}

TEST_F(Dispatch, LeafQueriesReadTheirOwnWords) {
    constexpr u32 time_stamp_counter = 1 << 4;
    machine.processor = processor(6, hzb);
    EXPECT_EQ(vek_max_cpuid_input(), 2u);
    EXPECT_FALSE(vek_has_rdtsc());
    machine.processor->leaves[1].edx |= time_stamp_counter;
    EXPECT_TRUE(vek_has_rdtsc());
    EXPECT_TRUE(vek_is_hzb_extension());
    machine.processor->leaves[0].eax = 0x0D;
    EXPECT_EQ(vek_max_cpuid_input(), 0x0Du);
}

TEST_F(Dispatch, AnUnknownColumnChangesNothing) {
    InitStaticUseCPU(a6);
    EXPECT_FALSE(InitStaticUseCPU(Variant{5}));
    EXPECT_FALSE(SetLib(Variant::reserved));
    EXPECT_EQ(veksGetLibVersion(), a6_veksGetLibVersion());
}

TEST(StatusText, NamesKnownCodesOnly) {
    EXPECT_STREQ(vekGetStatusString(Status::ok), "No error, it's OK");
    EXPECT_STREQ(vekGetStatusString(Status{-1}), "Unknown Status Code");
    int known = 0;
    for (int code = -10000; code < 100; ++code)
        known += vekGetStatusString(Status{code}) != vekGetStatusString(Status{-1});
    EXPECT_EQ(known, 203);
}

TEST_F(Dispatch, DenormalModesNeedTheUnitAndAreUndoneExactly) {
    const u32 original = ps_get_hzb();
    machine.processor = processor(6, pqd);
    EXPECT_EQ(px_vekSetFlushToZero(1, nullptr), Status::cpu_not_supported);
    EXPECT_EQ(px_vekSetDenormAreZeros(1), Status::cpu_not_supported);
    EXPECT_EQ(ps_get_hzb(), original);

    machine.processor = processor(6, hzb);
    for (const Variant v : variants) {
        u32 underflow_mask = 1;
        vek_set_cw_hzb(0x1780);
        OF(v, vekSetFlushToZero)(1, &underflow_mask);
        OF(v, vekSetDenormAreZeros)(1);
        const u32 on = ps_get_hzb();
        OF(v, vekSetFlushToZero)(0, &underflow_mask);
        OF(v, vekSetDenormAreZeros)(0);
        const u32 off = vek_clear_hzb();
        EXPECT_EQ(std::pair(on, off), std::pair(0x9FC0u, 0x1780u));
        EXPECT_GT(OF(v, vekGetCpuClocks)(), 0u);
    }
}

// Any all-ones exponent is not finite; only those with a fraction are NaNs, signalling or quiet.
TEST(FloatControl, NanAndFiniteReadTheExponentAndFraction) {
    const std::tuple<u64, bool, bool> table[] = {
        {0x7FF8000000000000, true, false},  {0x7FF0000000000001, true, false},  {0xFFFFFFFFFFFFFFFF, true, false},
        {0x7FF0000000000000, false, false}, {0xFFF0000000000000, false, false}, {0x7FEFFFFFFFFFFFFF, false, true},
        {0x0000000000000001, false, true},  {0x8000000000000000, false, true},
    };
    for (const auto& [bits, nan, finite] : table) {
        const double x = std::bit_cast<double>(bits);
        EXPECT_EQ(vek_isnan(x), nan) << std::hex << bits;
        EXPECT_EQ(vek_finite(x), finite) << std::hex << bits;
    }
}

TEST(FloatControl, SymbolsStandForTheControlWord) {
    using namespace veks::fpu_symbol;
    EXPECT_EQ(bit2symbol(0x037F), 0x8001Fu);
    EXPECT_EQ(symbol2bit(0x8001F), 0x033Fu);

    const u32 original = ps_get_cw_fpu();
    volatile Real one = 1, three = 3;
    vek_clear87();
    vek_control87(precision_24 | round_down, precision_24 | precision_53 | round_down | round_up);
    const volatile Real third = one / three;
    const VekFpuSymbols raised = vek_status87();
    vek_set_cw_fpu(original);
    EXPECT_TRUE(third == std::nextafter(1 / 3.0f, 0.0f));
    EXPECT_EQ(raised, inexact);
}

}  // namespace
