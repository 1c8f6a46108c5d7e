// What the processor that runs the tests can do, for tests that hold a kernel's forms against each other.
#pragma once

#include <vector>

namespace test {

// Whether this processor runs 256-bit lanes (AVX2). The kernels' wide forms are built in every build, the 32-bit one
// too, which only declines to choose them; a test runs them wherever the processor can.
inline bool processor_runs_wide_lanes() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// The forms of a kernel that this processor runs: the narrow one everywhere, and the wide one where it can.
template <class Form>
std::vector<Form> forms_that_run(Form narrow, Form wide) {
    if (processor_runs_wide_lanes()) return {narrow, wide};
    return {narrow};
}

}  // namespace test
