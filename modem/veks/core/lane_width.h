// Whether the kernels that have a form in 256-bit lanes (wide.h) take it.
#pragma once

namespace veks {

// The 32-bit build keeps to 128-bit lanes.
constexpr bool wide_lanes_built = sizeof(void*) == 8;

// Where the processor has the lanes, unless a caller has declined them, as it may decline a later variant. Like the
// variant's slots, it is written without a lock.
extern bool wide_lanes;
void use_wide_lanes(bool wanted);

}  // namespace veks
