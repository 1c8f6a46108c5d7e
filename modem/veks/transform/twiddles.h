// The roots of unity of the FFTs. Sines are evaluated once, for a quarter wave; every table copies or negates them, so
// that all tables agree exactly.
#pragma once

#include <array>
#include <cmath>
#include <numbers>

#include "modem/veks/core/memory.h"
#include "modem/veks/transform/quad.h"

namespace veks {

// In floats, or in Q14. It serves its own order and every lower one.
template <class T>
class QuarterWave {
public:
    explicit QuarterWave(int order) : order_(order), quarter_((1 << order) / 4), sines_(allocate<T>(quarter_ + 1)) {
        if (!sines_) return;
        const double step = 2 * std::numbers::pi / (1 << order);
        for (int i = 0; i <= quarter_; ++i) {  // from angles of at most 45 degrees
            const double sine = i <= quarter_ / 2 ? std::sin(i * step) : std::cos((quarter_ - i) * step);
            sines_[i] = static_cast<T>(std::integral<T> ? std::floor(16384 * sine + 0.5) : sine);
        }
    }

    explicit operator bool() const { return sines_ != nullptr; }

    // e^(-2 pi j k / 2^order), for k below 2^order.
    Complex<T> root(int k, int order) const {
        const int h = k << (order_ - order), q = quarter_;
        const auto plus = [this](int i) { return sines_[i]; };
        const auto minus = [this](int i) { return static_cast<T>(-sines_[i]); };
        if (h <= q) return {plus(q - h), minus(h)};
        if (h <= 2 * q) return {minus(h - q), minus(2 * q - h)};
        if (h <= 3 * q) return {minus(3 * q - h), plus(h - 2 * q)};
        return {plus(h - 3 * q), plus(4 * q - h)};
    }

private:
    int order_;
    int quarter_;
    Owned<T[]> sines_;
};

using TabTwdBase_16s = QuarterWave<i16>;
using TabTwdBase_32f = QuarterWave<float>;

// A table of entry(i) for i below count; null without memory.
template <class Entry>
auto tabulate(i64 count, const Entry& entry) {
    auto table = allocate<std::invoke_result_t<Entry, int>>(count);
    for (int i = 0; table && i < count; ++i) table[i] = entry(i);
    return table;
}

// The first `count` roots of an order.
template <class T>
Owned<Complex<T>[]> root_table(const QuarterWave<T>& base, int order, int count) {
    return tabulate(count, [&](int k) { return base.root(k, order); });
}

// Roots first, first + step ... first + 3 step. The packed variants negate by subtracting, and have no negative zero.
inline Quad root_quad(const TabTwdBase_32f& base, int order, int first, int step = 1) {
    return Quad{} + make_quad([&](int i) { return base.root(first + i * step, order); });
}

// W^k, W^2k and W^3k: what one radix-4 butterfly needs, or four of them.
template <class Value>
using Radix4Twiddles = std::array<Value, 3>;

inline Radix4Twiddles<Quad> radix4_quads(const TabTwdBase_32f& base, int order, int first) {
    return {root_quad(base, order, first), root_quad(base, order, 2 * first, 2), root_quad(base, order, 3 * first, 3)};
}

// The twiddles of the radix-4 kernels, in the variant's form.
struct TabTwd_L1_32f {
    Owned<Radix4Twiddles<Vek32fc>[]> rows;  // px and m6: the last level's, which the others read with a stride
    Owned<Radix4Twiddles<Quad>[]> levels;   // a6 and w7: level 4 or 5, then every second level, one after another

    explicit operator bool() const { return rows || levels; }
};

TabTwd_L1_32f veks_createTabTwd_L1_32f(Variant v, int order, const TabTwdBase_32f& base);

}  // namespace veks
