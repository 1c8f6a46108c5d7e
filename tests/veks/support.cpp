/*
 * Measures how far results lie from expected values, with rules for NaN and infinity, and makes an
 * operation's allocations fail one by one to see that it cleans up.
 */
#include "tests/veks/support.h"

#include "rig/kernel/machine.h"

void PrintTo(VekStatusCode status, std::ostream* out) { *out << k41::raw(status); }

namespace test {

Real times_scale(Real x, VekScaleFactor sf) {
    constexpr int beyond_any_type = 4000;
    // The clamp comes before the minus sign, since negating the lowest int would overflow.
    return std::ldexp(x, -std::clamp(sf, -beyond_any_type, beyond_any_type));
}

Real distance(Number a, Number b) {
    const auto between = [](Real x, Real y) -> Real {
        if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y) ? 0 : INFINITY;
        // Equality is tested first because the difference of two equal infinities is NaN.
        return x == y ? 0 : std::abs(x - y);
    };
    return std::max(between(a.real(), b.real()), between(a.imag(), b.imag()));
}

Real distance(const Numbers& a, const Numbers& b) {
    if (a.size() != b.size()) return INFINITY;
    Real worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, distance(a[i], b[i]));
    return worst;
}

void fail_each_allocation(const std::function<Status()>& operation) {
    rig::Heap& heap = rig::Machine::current().heap;
    const std::size_t blocks = heap.live_blocks();
    for (int successes = 0;; ++successes) {
        heap.fail_after(successes);
        const Status status = operation();
        // A failure still pending means the operation needed fewer allocations. With two, rounds 0
        // and 1 must report no_memory and round 2 ends the loop.
        const bool reached = !heap.failure_pending();
        heap.never_fail();
        ASSERT_EQ(status, reached ? Status::no_memory : Status::ok) << "after " << successes << " allocations";
        ASSERT_EQ(heap.live_blocks(), blocks);
        if (!reached) return;
    }
}

}  // namespace test
