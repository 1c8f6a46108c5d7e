// The four processor variants, and how a routine comes by its four names.
//
// Each operation has one body, which takes the variant as an argument wherever the variants differ. A family's header
// lists its routines as rows of {name, parameters, call}; in the call, `v` is the variant. VEKS_DECLARE turns a row
// into the declarations of px_name, m6_name, a6_name and w7_name, and VEKS_DEFINE into their definitions.
#pragma once

#include "modem/veks/types.h"

namespace veks {

using Variant = VekLibIndex;
using Status = VekStatusCode;

// Without HZB, single-precision work is done in the x87 unit; without HZB2, double-precision work too.
constexpr bool has_hzb(Variant v) { return v >= Variant::a6; }
constexpr bool has_hzb2(Variant v) { return v == Variant::w7; }

template <class T>
struct PerVariant {
    T px, m6, a6, w7;

    constexpr T operator[](Variant v) const {
        return v == Variant::px ? px : v == Variant::m6 ? m6 : v == Variant::a6 ? a6 : w7;
    }
};

constexpr Status check_pointers(const auto*... pointers) {
    return (... && (pointers != nullptr)) ? Status::ok : Status::null_pointer;
}

// The checks with which nearly every routine begins.
constexpr Status check(int len, const auto*... pointers) {
    if (check_pointers(pointers...) != Status::ok) return Status::null_pointer;
    return len > 0 ? Status::ok : Status::bad_size;
}

}  // namespace veks

// Returns from the routine unless the step succeeds.
#define VEKS_TRY(...) \
    if (const VekStatusCode failure = (__VA_ARGS__); failure != VekStatusCode::ok) return failure

#define VEKS_DECLARE_ONE(variant, Result, name, parameters, ...) Result variant##_##name parameters;

#define VEKS_DEFINE_ONE(variant, Result, name, parameters, ...)  \
    Result variant##_##name parameters {                         \
        using namespace veks;                                    \
        [[maybe_unused]] constexpr Variant v = Variant::variant; \
        return __VA_ARGS__;                                      \
    }

#define VEKS_EACH_VARIANT(STAMP, ...) \
    STAMP(px, __VA_ARGS__) STAMP(m6, __VA_ARGS__) STAMP(a6, __VA_ARGS__) STAMP(w7, __VA_ARGS__)

#define VEKS_DECLARE(...) VEKS_EACH_VARIANT(VEKS_DECLARE_ONE, VekStatusCode, __VA_ARGS__)
#define VEKS_DEFINE(...) VEKS_EACH_VARIANT(VEKS_DEFINE_ONE, VekStatusCode, __VA_ARGS__)

// For the few routines that return something other than a status: their rows begin with the result's type.
#define VEKS_DECLARE_RETURNING(...) VEKS_EACH_VARIANT(VEKS_DECLARE_ONE, __VA_ARGS__)
#define VEKS_DEFINE_RETURNING(...) VEKS_EACH_VARIANT(VEKS_DEFINE_ONE, __VA_ARGS__)
