// The control and status words of the x87 and HZB units.
#include <xmmintrin.h>

#include <cmath>
#include <span>

#include "modem/veks/core/processor.h"

using namespace veks;

namespace {

struct BitPair {
    VekFpuSymbols symbol;
    u32 bit;
};

// The exceptions lie at the same places in the control word and the status word.
constexpr BitPair exception_bits[] = {
    {fpu_symbol::invalid, 0x01},  {fpu_symbol::denormal, 0x02},  {fpu_symbol::zero_divide, 0x04},
    {fpu_symbol::overflow, 0x08}, {fpu_symbol::underflow, 0x10}, {fpu_symbol::inexact, 0x20},
};

constexpr BitPair mode_bits[] = {
    {fpu_symbol::round_down, 0x0400},
    {fpu_symbol::round_up, 0x0800},
    {fpu_symbol::infinity_control, 0x1000},
};

u32 translate(u32 word, std::span<const BitPair> pairs, u32 BitPair::*from, u32 BitPair::*to) {
    u32 result = 0;
    for (const BitPair& pair : pairs) {
        if (word & pair.*from) result |= pair.*to;
    }
    return result;
}

u32 translate_control(u32 word, u32 BitPair::*from, u32 BitPair::*to) {
    return translate(word, exception_bits, from, to) | translate(word, mode_bits, from, to);
}

constexpr u32 merged(u32 old, u32 value, u32 mask) { return (old & ~mask) | (value & mask); }

bool has_hzb_unit() { return vek_has_cpuid() && vek_is_hzb_extension(); }

}  // namespace

u32 ps_get_cw_fpu() {
    u16 word;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
}

void vek_set_cw_fpu(u32 control_word) {
    const auto word = static_cast<u16>(control_word);
    asm volatile("fldcw %0" : : "m"(word));
}

u32 ps_set_cw_fpu(u32 value, u32 mask) {
    const u32 old = ps_get_cw_fpu();
    vek_set_cw_fpu(merged(old, value, mask));
    return old;
}

u32 vek_set_rcpc_fpu(u32 value, u32 mask) {
    const u32 old = ps_get_cw_fpu();
    return (old & mask) == value ? old : ps_set_cw_fpu(value, mask);
}

u32 ps_get_sw_fpu() {
    u16 word;
    asm volatile("fnstsw %0" : "=m"(word));
    return word;
}

u32 ps_clear_fpu() {
    const u32 old = ps_get_sw_fpu();
    asm volatile("fnclex");
    return old;
}

u32 ps_get_hzb() { return _mm_getcsr(); }
void vek_set_cw_hzb(u32 value) { _mm_setcsr(value); }

u32 ps_set_hzb(u32 value, u32 mask) {
    const u32 old = ps_get_hzb();
    vek_set_cw_hzb(merged(old, value, mask));
    return old;
}

u32 vek_set_rc_hzb(u32 rounding) {
    const u32 old = ps_get_hzb();
    return (old & mxcsr::rounding_field) == rounding ? old : ps_set_hzb(rounding, mxcsr::rounding_field);
}

u32 vek_clear_hzb() { return ps_set_hzb(mxcsr::reset_value, ~u32{0}); }

bool vek_tst_daz_hzb() {
    struct alignas(16) {
        u8 before[28];
        u32 implemented_bits;
        u8 after[480];
    } image{};
    asm volatile("fxsave %0" : "+m"(image));
    return image.implemented_bits & mxcsr::denormals_are_zero;
}

VekStatusCode vekCoreSetFlushToZero(int on, u32* underflow_mask) {
    if (!has_hzb_unit()) return VekStatusCode::cpu_not_supported;
    constexpr u32 both = mxcsr::flush_to_zero | mxcsr::underflow_mask;
    if (on) {
        const u32 old = ps_set_hzb(both, both);
        if (underflow_mask) *underflow_mask = old & mxcsr::underflow_mask;
    } else {
        const bool was_unmasked = underflow_mask && *underflow_mask == 0;
        ps_set_hzb(0, was_unmasked ? both : mxcsr::flush_to_zero);
    }
    return VekStatusCode::ok;
}

VekStatusCode vekCoreSetDenormAreZeros(int on) {
    if (!has_hzb_unit() || !vek_tst_daz_hzb()) return VekStatusCode::cpu_not_supported;
    ps_set_hzb(on ? mxcsr::denormals_are_zero : 0, mxcsr::denormals_are_zero);
    return VekStatusCode::ok;
}

VekFpuSymbols bit2symbol(u32 control_word) {
    const u32 precision = control_word & x87::precision_field;
    return translate_control(control_word, &BitPair::bit, &BitPair::symbol) |
           (precision == x87::precision_24 ? fpu_symbol::precision_24 : 0) |
           (precision == x87::precision_53 ? fpu_symbol::precision_53 : 0);
}

u32 symbol2bit(VekFpuSymbols symbols) {
    const u32 precision = symbols & fpu_symbol::precision_24   ? x87::precision_24
                          : symbols & fpu_symbol::precision_53 ? x87::precision_53
                                                               : x87::precision_64;
    return translate_control(symbols, &BitPair::symbol, &BitPair::bit) | precision;
}

VekFpuSymbols sw_bit2symbol(u32 status_word) {
    return translate(status_word, exception_bits, &BitPair::bit, &BitPair::symbol);
}

VekFpuSymbols vek_control87(VekFpuSymbols value, VekFpuSymbols mask) {
    const VekFpuSymbols symbols = merged(bit2symbol(ps_get_cw_fpu()), value, mask);
    vek_set_cw_fpu(symbol2bit(symbols));
    return symbols;
}

VekFpuSymbols vek_status87() { return sw_bit2symbol(ps_get_sw_fpu()); }
VekFpuSymbols vek_clear87() { return sw_bit2symbol(ps_clear_fpu()); }

bool vek_isnan(double x) { return std::isnan(x); }
bool vek_finite(double x) { return std::isfinite(x); }
