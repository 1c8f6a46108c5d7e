// Whether the processor has 256-bit integer lanes. The library's variants follow the processor identity that the
// platform reports; these lanes are a matter of the instructions that this processor runs, so it is asked itself.
#include "modem/veks/core/lane_width.h"

namespace veks {
namespace {

bool processor_has_wide_lanes() {
    if constexpr (!wide_lanes_built) return false;
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

}  // namespace

bool wide_lanes = processor_has_wide_lanes();

void use_wide_lanes(bool wanted) { wide_lanes = wanted && processor_has_wide_lanes(); }

}  // namespace veks
