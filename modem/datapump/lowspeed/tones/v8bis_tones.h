// Recognises the dual- and single-tone segments of the V.8bis signals, and reports each when it ends.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "modem/common/types.h"
#include "modem/cram/packets.h"

namespace k41::pump {

struct L1Context;

struct V8bisToneState {
    std::array<i32, 32> power{};  // smoothed spectrum, 150 Hz to the bin
    std::optional<V8bisTone> tone;
    int duration_ms = 0;
};

void V8bisToneDetect(L1Context& ctx, std::span<const i32> block);

}  // namespace k41::pump
