/*
 * Takes magnitudes with a rule for single elements and a matching operation on whole registers,
 * which must give the same results. The public forms check their arguments, then call the
 * variant's kernel if it has one and otherwise apply the rule element by element.
 */
#include "modem/veks/arith/abs.h"

#include "modem/veks/core/lanes.h"
#include "modem/veks/core/scaling.h"
#include "modem/veks/core/walker.h"

namespace veks {
namespace {

auto absolute_rule(Variant v) {
    return [=](auto x) {
        if constexpr (std::integral<decltype(x)>) {
            return k41::abs_sat(x);
        } else {
            return std::fabs(v == Variant::px ? quieted(x) : x);
        }
    };
}

template <class T>
Register absolute_of_lanes(Register x) {
    if constexpr (std::same_as<T, i16>) {
        // The subtraction saturates, so -32768 gives 32767, which the maximum then picks; -5 gives
        // 5.
        return _mm_max_epi16(x, _mm_subs_epi16(Register{}, x));
    } else if constexpr (std::same_as<T, i32>) {
        const I32x4 sign = as<I32x4>(x) >> 31;
        // With sign -1 this is ~x + 1, so -7 becomes 7, but the most negative value wraps back to
        // itself.
        const I32x4 wrapped = (as<I32x4>(x) ^ sign) - sign;
        // Only that wrapped lane is still negative, so it alone gets -1 added and becomes
        // 0x7FFFFFFF.
        return as<Register>(wrapped + (wrapped >> 31));
    } else {
        return as<Register>(magnitude(as<RealLanes<T>>(x)));
    }
}

// m6 and a6 use half a register.
template <class T>
void absolute_lanes(Variant v, const T* src, T* dst, int len) {
    constexpr int block = 2 * sizeof(Register) / sizeof(T);
    const auto lanes = [](Register x) { return absolute_of_lanes<T>(x); };
    has_hzb2(v) ? map<16>(block, src, dst, len, absolute_rule(v), lanes)
                : map<8>(block, src, dst, len, absolute_rule(v), lanes);
}

template <class T>
Status absolute(Variant v, const T* src, T* dst, int len, const auto& kernels) {
    VEKS_TRY(check(len, src, dst));
    if (const auto kernel = kernels[v]) {
        call_kernel(kernel, src, dst, len);
    } else {
        map_singly(src, dst, len, absolute_rule(v));
    }
    return Status::ok;
}

}  // namespace
}  // namespace veks

VEKS_ABS_KERNELS(VEKS_DEFINE_KERNEL)
VEKS_ABS(VEKS_DEFINE)
