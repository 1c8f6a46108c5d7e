// The shapes, and the products of their weights with each type of sample.
#include "modem/veks/filter/window.h"

#include <numbers>

#include "modem/veks/core/scaling.h"
#include "modem/veks/filter/window_weights.h"

namespace veks {
namespace {

// Multiplies a signal by a symmetric window, taking samples in mirrored pairs. apply_window checks
// length and pointers, then has run_window_kernel look for a kernel that fits the variant, window
// kind, element type and form; where there is none, weigh_all does the work directly. The kernel
// bodies weigh_out_of_place and weigh_in_place lead to that same weigh_all, which wraps the
// buffers in a Block and passes it to weigh_block. A WindowShape carries alpha, gain and the least
// accepted length along the way.
constexpr WindowShape bartlett{WindowShape::bartlett}, hann{WindowShape::hann}, hamming{WindowShape::hamming};
constexpr float standard_alpha = -0.16f;

WindowShape blackman(double alpha) { return {WindowShape::blackman, alpha}; }
// Takes alpha in units of 1/32768, so -8192 means -0.25.
WindowShape blackman_q15(int alpha) { return blackman(alpha / 32768.0); }

WindowShape optimal_blackman(int len) {
    constexpr int least_len = 4;
    // Lengths under 4 are computed as 4, because at 3 the cosine of pi/2 would make the quotient
    // explode. At 4 the cosine is 0.5, root is 1 and alpha is -1; long windows approach -0.25. The
    // least_len stored below makes apply_window reject the shorter lengths.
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
            // Only the first product of the pair sees the extended weight; the later ones use it
            // rounded to double, so the order of the calls affects results.
            if (how == WindowProduct::extended_away_spilled && of_integers) weight = static_cast<double>(weight);
            return result;
        };
        // Both ends are read before either is written, which keeps the pair intact when src and
        // dst are the same buffer.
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
void weigh_all(Variant v, const WindowShape& shape, const T* src, T* dst, int len, const WindowCosines& cosines) {
    // An odd length leaves a middle element without a partner: of 5, element 2 is copied and the
    // pairs are 0 with 4 and 1 with 3. memmove allows src to equal dst.
    if (len % 2 == 1) __builtin_memmove(dst + len / 2, src + len / 2, sizeof(T));
    Block block(v, src, dst, len);
    weigh_block(shape, block, cosines);
}

// The bodies of the kernels. The ends are given for the kernels' own loops, which walk from both.
template <class T>
void weigh_out_of_place(Variant v, WindowShape::Kind kind, bool is_scaled, const T* src,
                        [[maybe_unused]] const T* src_last, T* dst, [[maybe_unused]] T* dst_last, int len, float step,
                        double amplitude_cosine, double two_cosine, double two_stride_cosine, float alpha,
                        float scale) {
    const WindowShape shape{.kind = kind, .alpha = alpha, .is_scaled = is_scaled, .gain = scale};
    weigh_all(v, shape, src, dst, len, {step, amplitude_cosine, two_cosine, two_stride_cosine});
}

template <class T>
void weigh_in_place(Variant v, WindowShape::Kind kind, bool is_scaled, T* src_dst, T* src_dst_last,
                    [[maybe_unused]] int pairs, auto... rest) {
    // The last pointer is inclusive, hence the 1. The length can't come from pairs, which is 4 for
    // both 8 and 9 elements.
    const auto len = static_cast<int>(src_dst_last - src_dst + 1);
    weigh_out_of_place(v, kind, is_scaled, src_dst, src_dst_last, src_dst, src_dst_last, len, rest...);
}

// These conditions expand inside run_window_kernel and read its src, dst and shape by name. A
// scaled kernel serves equal and distinct buffers alike.
#define VEKS_WINDOW_FORM_in_place src == dst && !shape.is_scaled
#define VEKS_WINDOW_FORM_out_of_place src != dst && !shape.is_scaled
#define VEKS_WINDOW_FORM_both !shape.is_scaled
#define VEKS_WINDOW_FORM_scaled shape.is_scaled

// Runs the variant's kernel for the window, the element and the form; false if it has none.
template <class T>
bool run_window_kernel(Variant v, const WindowShape& shape, const T* src, T* dst, int len) {
    const auto [step, amplitude_cosine, two_cosine, two_stride_cosine] =
        window_cosines(shape, len, std::integral<Part<T>>, ComplexElement<T>);
    // The kernel table's argument lists refer to these locals by name, and a given element type
    // may leave some unused.
    [[maybe_unused]] const T* const src_last = src + len - 1;
    [[maybe_unused]] T* const dst_last = dst + len - 1;
    [[maybe_unused]] const int pairs = len / 2;
    [[maybe_unused]] const auto alpha = static_cast<float>(shape.alpha);
    // Capped first, since converting a double beyond float's range is undefined.
    [[maybe_unused]] const auto scale = static_cast<float>(std::min<double>(shape.gain, highest<float>));
// Each table row becomes a test that returns after the first match. The if constexpr discards rows
// for other element types, whose calls would not compile with these pointers.
#define VEKS_RUN(variant, name, window, Element, form, parameters, arguments, ...)                     \
    if constexpr (std::same_as<T, Element>) {                                                          \
        if (v == Variant::variant && shape.kind == WindowShape::window && (VEKS_WINDOW_FORM_##form)) { \
            variant##_##name arguments;                                                                \
            return true;                                                                               \
        }                                                                                              \
    }
    VEKS_WINDOW_KERNELS(VEKS_RUN)
#undef VEKS_RUN
    return false;
}

template <class T>
[[gnu::noinline]] Status apply_window(Variant v, const WindowShape& shape, const T* src, T* dst, int len) {
    // Decides which error wins when both apply: a shape whose least_len differs from hann's
    // reports a short length before a null pointer, the others the reverse.
    const bool checks_length_first = shape.least_len != hann.least_len;
    if (checks_length_first && len < shape.least_len) return Status::bad_size;
    VEKS_TRY(check_pointers(src, dst));
    if (len < shape.least_len) return Status::bad_size;
    if (!has_window_kernel(shape, v, len) || !run_window_kernel(v, shape, src, dst, len)) {
        weigh_all(v, shape, src, dst, len, {});
    }
    return Status::ok;
}

}  // namespace
}  // namespace veks

// Drops the columns that serve only selection in VEKS_RUN; the trailing arguments are the body,
// which may therefore contain commas.
#define VEKS_DEFINE_WINDOW_KERNEL(variant, name, kind, T, form, parameters, arguments, ...) \
    VEKS_DEFINE_ONE(variant, void, name, parameters, __VA_ARGS__)

VEKS_WINDOW_KERNELS(VEKS_DEFINE_WINDOW_KERNEL)
VEKS_WINDOWS(VEKS_DEFINE)
