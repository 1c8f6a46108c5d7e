// What the processor is, and control of its two floating-point units: the x87, and the HZB unit with its MXCSR.
#pragma once

#include "modem/veks/core/variant.h"

enum class VekCpuTypeCode : int {
    unknown = 0,  // no CPUID, another maker, or another family
    family5 = 1,
    family5_pqd = 2,
    family6 = 3,
    family6_pqd = 4,
    family6_hzb = 5,
    family15_hzb2 = 6,
    family15_multi_threading = 7,
    family15_hzb3 = 8,
    family6_hzb2 = 9,
    family7 = 16,
    family15 = 17,
    family15_64bit = 32,
};

struct VekProcessorIdent {
    int family;
    int stepping;
    int model;
    u32 featureFlags;
    u32 descriptorsA;  // of the caches and TLBs
    u32 descriptorsD;
    bool hasPqd;
    bool hasHzb;
    bool hasHzb2;
    bool hasMultiThreading;
    bool hasHzb3;
    bool has64BitExtension;
};

// Nothing is cached. All but the first assume that CPUID exists.
bool vek_has_cpuid();
bool vek_is_maker_cpu();
u32 vek_max_cpuid_input();
bool vek_has_rdtsc();
bool vek_is_pqd_extension();
bool vek_is_hzb_extension();
bool vek_is_zqo_extension();    // HZB2
bool vek_is_fjo_extension();    // HZB3
bool vek_is_mpv_extension();    // multi-threading
bool vek_is_xq64k_extension();  // the 64-bit extension
u32 vek_get_tovarin_ident(VekProcessorIdent* ident);
VekCpuTypeCode vekCoreGetCpuType();

u64 vek_get_tovarin_counter();
u64 vekCoreGetCpuClocks();

namespace veks::x87 {
constexpr u32 precision_field = 0x0300, precision_24 = 0x0000, precision_53 = 0x0200, precision_64 = 0x0300;
constexpr u32 rounding_field = 0x0C00;
}  // namespace veks::x87

namespace veks::mxcsr {
constexpr u32 denormals_are_zero = 0x0040;
constexpr u32 underflow_mask = 0x0800;
constexpr u32 rounding_field = 0x6000, round_to_nearest = 0x0000, round_toward_zero = 0x6000;
constexpr u32 flush_to_zero = 0x8000;
constexpr u32 reset_value = 0x1F80;
}  // namespace veks::mxcsr

// The setters that return a word return the register as it was.
u32 ps_get_cw_fpu();
u32 ps_set_cw_fpu(u32 value, u32 mask);
u32 vek_set_rcpc_fpu(u32 value, u32 mask);  // loads only if something changes
void vek_set_cw_fpu(u32 control_word);
u32 ps_get_sw_fpu();
u32 ps_clear_fpu();

u32 ps_get_hzb();
u32 ps_set_hzb(u32 value, u32 mask);
u32 vek_set_rc_hzb(u32 rounding);
void vek_set_cw_hzb(u32 value);
u32 vek_clear_hzb();
bool vek_tst_daz_hzb();

// Switching on masks underflow, and notes in `underflow_mask` (if given) whether it was masked before; switching off
// with the same variable puts that back.
VekStatusCode vekCoreSetFlushToZero(int on, u32* underflow_mask);
VekStatusCode vekCoreSetDenormAreZeros(int on);

// The x87 state in a processor-independent encoding. In a control word an exception's bit means that it is masked;
// in a status word, that it has occurred.
using VekFpuSymbols = u32;

namespace veks::fpu_symbol {
constexpr VekFpuSymbols inexact = 0x1, underflow = 0x2, overflow = 0x4, zero_divide = 0x8, invalid = 0x10;
constexpr VekFpuSymbols denormal = 0x80000;
constexpr VekFpuSymbols round_down = 0x100, round_up = 0x200;  // both: toward zero
constexpr VekFpuSymbols precision_53 = 0x10000, precision_24 = 0x20000;
constexpr VekFpuSymbols infinity_control = 0x40000;
}  // namespace veks::fpu_symbol

VekFpuSymbols bit2symbol(u32 control_word);
u32 symbol2bit(VekFpuSymbols symbols);
VekFpuSymbols sw_bit2symbol(u32 status_word);
VekFpuSymbols vek_control87(VekFpuSymbols value, VekFpuSymbols mask);
VekFpuSymbols vek_status87();
VekFpuSymbols vek_clear87();

bool vek_isnan(double x);
bool vek_finite(double x);

// clang-format off
#define VEKS_PROCESSOR_SERVICES(X)                                                                                    \
    X(VekCpuTypeCode, vekGetCpuType, (), vekCoreGetCpuType())                                                         \
    X(u64, vekGetCpuClocks, (), vekCoreGetCpuClocks())                                                                \
    X(VekStatusCode, vekSetFlushToZero, (int on, u32* underflow_mask), vekCoreSetFlushToZero(on, underflow_mask))     \
    X(VekStatusCode, vekSetDenormAreZeros, (int on), vekCoreSetDenormAreZeros(on))

VEKS_PROCESSOR_SERVICES(VEKS_DECLARE_RETURNING)
// clang-format on

namespace veks {

// Sets the HZB unit's rounding for a scope. The compiler does not know that arithmetic depends on it, so the work
// must be in a function that is not inlined, as the walker is not.
class [[nodiscard]] HzbRounding {
public:
    explicit HzbRounding(u32 rounding) : saved_(vek_set_rc_hzb(rounding)) {}
    ~HzbRounding() { vek_set_cw_hzb(saved_); }

private:
    u32 saved_;
};

}  // namespace veks
