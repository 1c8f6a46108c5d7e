#include "modem/veks/arith/abs.h"

#include "modem/veks/core/lanes.h"
#include "modem/veks/core/scaling.h"
#include "modem/veks/core/walker.h"

namespace veks {
namespace {

template <class T>
Register absolute_lanes(Register x) {
    if constexpr (std::same_as<T, i16>) {
        return _mm_max_epi16(x, _mm_subs_epi16(Register{}, x));
    } else if constexpr (std::same_as<T, i32>) {
        const I32x4 sign = as<I32x4>(x) >> 31;
        const I32x4 wrapped = (as<I32x4>(x) ^ sign) - sign;
        return as<Register>(wrapped + (wrapped >> 31));
    } else {
        return as<Register>(magnitude(as<RealLanes<T>>(x)));
    }
}

template <class T>
Status absolute(Variant v, const T* src, T* dst, int len) {
    VEKS_TRY(check(len, src, dst));
    const auto rule = [=](T x) {
        if constexpr (std::integral<T>) {
            return k41::abs_sat(x);
        } else {
            return std::fabs(v == Variant::px ? quieted(x) : x);
        }
    };
    constexpr int block = 2 * sizeof(Register) / sizeof(T);
    const auto lanes = [](Register x) { return absolute_lanes<T>(x); };
    if (v < (std::same_as<T, i32> ? Variant::w7 : Variant::m6)) {
        map_singly(src, dst, len, rule);
    } else {
        has_hzb2(v) ? map<16>(block, src, dst, len, rule, lanes) : map<8>(block, src, dst, len, rule, lanes);
    }
    return Status::ok;
}

}  // namespace
}  // namespace veks

VEKS_ABS(VEKS_DEFINE)
