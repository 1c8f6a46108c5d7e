// The shapes, and the products of their weights with each type of sample.
#include "modem/veks/filter/window.h"

#include <numbers>

#include "modem/veks/core/scaling.h"
#include "modem/veks/filter/window_weights.h"

namespace veks {
namespace {

constexpr WindowShape bartlett{WindowShape::bartlett}, hann{WindowShape::hann}, hamming{WindowShape::hamming};
constexpr float standard_alpha = -0.16f;

WindowShape blackman(double alpha) { return {WindowShape::blackman, alpha}; }
WindowShape blackman_q15(int alpha) { return blackman(alpha / 32768.0); }

WindowShape optimal_blackman(int len) {
    constexpr int least_len = 4;
    const Extended root =
        0.5L / std::cos(static_cast<double>(Extended{std::numbers::pi} / (std::max(len, least_len) - 1)));
    return {WindowShape::blackman, static_cast<float>(-root * root), least_len};
}

WindowShape scaled(WindowShape shape, VekScaleFactor sf) {
    shape.is_scaled = true;
    shape.gain = scale_multiplier<double>(sf);
    return shape;
}

// By the mode of the unit that holds the product: to the nearest, unless the caller has changed it.
i16 rounded(std::floating_point auto product) { return static_cast<i16>(std::lrint(limited_to<i16>(product))); }

template <class T>
class Block final : public WindowedBlock {
public:
    Block(Variant v, const T* src, T* dst, int length)
        : WindowedBlock(v, length, std::integral<Part<T>>, ComplexElement<T>), src_(src), dst_(dst) {}

    void weigh(int k, Extended weight, WindowProduct how) override {
        const auto weighted = [&](Part<T> x) {
            const Part<T> result = product(x, weight, how);
            if (how == WindowProduct::extended_away_spilled && of_integers) weight = static_cast<double>(weight);
            return result;
        };
        const T front = load(src_ + k), back = load(src_ + len - 1 - k);
        store(dst_ + k, map_parts(front, weighted));
        store(dst_ + len - 1 - k, map_parts(back, weighted));
    }

    void clear_ends() override {
        store(dst_, T{});
        store(dst_ + len - 1, T{});
    }

private:
    Part<T> product(Part<T> x, Extended weight, WindowProduct how) const {
        const bool in_single = how == WindowProduct::single_to_even;
        if constexpr (std::integral<Part<T>>) {
            if (in_single) return rounded(static_cast<float>(weight) * x);
            return how == WindowProduct::extended_to_even ? rounded(weight * x) : round_away<i16>(variant, weight * x);
        } else {
            return in_single ? static_cast<float>(weight) * x : static_cast<float>(weight * x);
        }
    }

    const T* src_;
    T* dst_;
};

template <class T>
[[gnu::noinline]] Status apply_window(Variant v, const WindowShape& shape, const T* src, T* dst, int len) {
    const bool checks_length_first = shape.least_len != hann.least_len;
    if (checks_length_first && len < shape.least_len) return Status::bad_size;
    VEKS_TRY(check_pointers(src, dst));
    if (len < shape.least_len) return Status::bad_size;
    if (len % 2 == 1) __builtin_memmove(dst + len / 2, src + len / 2, sizeof(T));
    Block block(v, src, dst, len);
    weigh_block(shape, block);
    return Status::ok;
}

}  // namespace
}  // namespace veks

VEKS_WINDOWS(VEKS_DEFINE)
