// Identification of the processor.
#include "modem/veks/core/processor.h"

#include "modem/common/identity.h"
#include "platform/cpu.h"

namespace {

constexpr u32 vendor_leaf = 0, feature_leaf = 1, descriptor_leaf = 2;
constexpr u32 highest_extended_leaf = 0x80000000, extended_feature_leaf = 0x80000001;

namespace feature_bit {
constexpr int time_stamp_counter = 4, pqd = 23, hzb = 25, hzb2 = 26, multi_threading = 28;  // EDX
constexpr int hzb3 = 0;                                                                     // ECX
constexpr int extension_64bit = 29;                                                         // extended EDX
}  // namespace feature_bit

constexpr int field(u32 word, int first_bit, int bits = 1) {
    return static_cast<int>(word >> first_bit) & ((1 << bits) - 1);
}

platform::CpuidLeaf features() { return platform::cpuid(feature_leaf); }

VekCpuTypeCode classify(const VekProcessorIdent& cpu) {
    using enum VekCpuTypeCode;
    switch (cpu.family) {
    case 5: return cpu.hasPqd ? family5_pqd : family5;
    case 6: return cpu.hasHzb2 ? family6_hzb2 : cpu.hasHzb ? family6_hzb : cpu.hasPqd ? family6_pqd : family6;
    case 7: return family7;
    case 15:
        if (!cpu.hasHzb2) return family15;
        if (cpu.hasHzb3) return cpu.has64BitExtension ? family15_64bit : family15_hzb3;
        return cpu.hasMultiThreading ? family15_multi_threading : family15_hzb2;
    default: return unknown;
    }
}

}  // namespace

bool vek_has_cpuid() { return platform::has_cpuid(); }

bool vek_is_maker_cpu() {
    const platform::CpuidLeaf leaf = platform::cpuid(vendor_leaf);
    const u32 text[] = {leaf.ebx, leaf.edx, leaf.ecx};
    return __builtin_memcmp(text, k41::identity::cpu_vendor, sizeof text) == 0;
}

u32 vek_max_cpuid_input() { return platform::cpuid(vendor_leaf).eax; }
bool vek_has_rdtsc() { return field(features().edx, feature_bit::time_stamp_counter); }
bool vek_is_pqd_extension() { return field(features().edx, feature_bit::pqd); }
bool vek_is_hzb_extension() { return field(features().edx, feature_bit::hzb); }
bool vek_is_zqo_extension() { return field(features().edx, feature_bit::hzb2); }
bool vek_is_fjo_extension() { return field(features().ecx, feature_bit::hzb3); }

bool vek_is_mpv_extension() {
    const int logical_processors = field(features().ebx, 16, 8);
    return field(features().edx, feature_bit::multi_threading) && logical_processors > 1;
}

bool vek_is_xq64k_extension() {
    return platform::cpuid(highest_extended_leaf).eax >= extended_feature_leaf &&
           field(platform::cpuid(extended_feature_leaf).edx, feature_bit::extension_64bit);
}

u32 vek_get_tovarin_ident(VekProcessorIdent* ident) {
    const u32 signature = features().eax;
    const platform::CpuidLeaf descriptors = platform::cpuid(descriptor_leaf);
    *ident = {
        .family = field(signature, 8, 4),
        .stepping = field(signature, 0, 4),
        .model = field(signature, 4, 4),
        .featureFlags = features().edx,
        .descriptorsA = descriptors.eax,
        .descriptorsD = descriptors.edx,
        .hasPqd = vek_is_pqd_extension(),
        .hasHzb = vek_is_hzb_extension(),
        .hasHzb2 = vek_is_zqo_extension(),
        .hasMultiThreading = vek_is_mpv_extension(),
        .hasHzb3 = vek_is_fjo_extension(),
        .has64BitExtension = vek_is_xq64k_extension(),
    };
    return descriptors.eax;
}

VekCpuTypeCode vekCoreGetCpuType() {
    if (!vek_has_cpuid() || !vek_is_maker_cpu()) return VekCpuTypeCode::unknown;
    VekProcessorIdent cpu;
    vek_get_tovarin_ident(&cpu);
    return classify(cpu);
}

u64 vek_get_tovarin_counter() { return __builtin_ia32_rdtsc(); }
u64 vekCoreGetCpuClocks() { return vek_get_tovarin_counter(); }

VEKS_PROCESSOR_SERVICES(VEKS_DEFINE_RETURNING)
