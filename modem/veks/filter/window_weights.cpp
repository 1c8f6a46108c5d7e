/*
 * Works out a window's weights and hands them to a WindowedBlock pair by pair, from the ends
 * towards the middle. weigh_block chooses the path: three elements under any window but Hamming
 * only have their ends cleared, variants with a kernel take packed recurrences fed from
 * WindowCosines, and the others run x87 recurrences that find their own step. The recurrences
 * carry state from one pair to the next, so pairs must be taken in order. Reordering a sum or
 * changing a type can alter the last bits.
 */
#include "modem/veks/filter/window_weights.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace veks {
namespace {

using enum WindowProduct;

// Of `multiple` times the angle between two samples.
double step_cosine(int len, int multiple = 1) {
    return std::cos(static_cast<double>(Extended{2 * std::numbers::pi} * multiple / (len - 1)));
}

double step_cosine(const WindowedBlock& block, int multiple = 1) { return step_cosine(block.len, multiple); }

double amplitude_of(const WindowShape& shape) { return shape.kind == WindowShape::hamming ? 0.46 : 0.5; }

Extended through_double(Extended x) { return static_cast<double>(x); }

// ---- The x87 variants: extended precision throughout ----

void accumulate_triangle(WindowedBlock& block) {
    // With len 9 the step is 0.25 and elements 1 to 3 get 0.25, 0.5 and 0.75; the middle one,
    // whose weight is 1, is left alone.
    const Extended step = 2.0L / (block.len - 1);
    Extended weight = 0;
    block.clear_ends();
    for (int k = 1; k < block.len / 2; ++k) block.weigh(k, weight += step, extended_away);
}

Extended weight_at(const WindowShape& shape, Extended cosine, Extended double_angle_cosine) {
    if (shape.kind == WindowShape::hann) return (1 - cosine) * 0.5;
    if (shape.kind == WindowShape::hamming) return cosine * -0.46 + 0.54;
    return (-shape.alpha / 2 * double_angle_cosine + ((shape.alpha + 1) / 2 + cosine * -0.5)) * shape.gain;
}

// A unit vector is turned by one step for each pair.
void rotate_cosine(const WindowShape& shape, WindowedBlock& block) {
    // The sine is the positive root, which is right because a len of 3 or more keeps the angle
    // within pi.
    const Extended c = step_cosine(block);
    const Complex<Extended> step{c, std::sqrt(static_cast<double>(1 - c * c))};
    const bool kept_in_doubles =
        shape.kind == WindowShape::blackman && block.of_integers && block.variant != Variant::px;
    const auto doubled = [](Extended cosine) { return (cosine + cosine) * cosine - 1; };
    const int half = (block.len - 1) / 2;
    Complex<Extended> turn{1, 0};
    for (int k = 0; k < half; ++k) {
        block.weigh(k, weight_at(shape, turn.re, doubled(turn.re)), extended_away);
        turn = step * (kept_in_doubles ? map_parts(turn, through_double) : turn);
    }
    // An even length has one more pair at the centre: with len 8 the loop does k = 0 to 2, and
    // this does elements 3 and 4.
    if (block.len % 2 == 0) {
        const Extended weight = weight_at(shape, through_double(turn.re), through_double(doubled(turn.re)));
        block.weigh(half, weight, extended_away_spilled);
    }
}

// ---- The packed variants: rounds of a few pairs in single precision, and the x87 for the rest ----

// Beyond these many pairs single precision would drift, and the x87 does them all.
constexpr int longest_packed_triangle = 640, longest_packed_cosine = 512;

void packed_triangle(WindowedBlock& block, float step) {
    const int pairs = block.len / 2;
    const int lanes = block.of_complex ? 2 : 4;
    // Must be a multiple of lanes, so that weights[0] ends at packed times step, where the x87
    // goes on. 11 pairs in rounds of 4 leave it 3.
    const int round = block.of_integers && block.variant == Variant::a6 ? lanes : 4;
    const int packed = pairs > longest_packed_triangle ? 0 : pairs - pairs % round;
    float weights[4] = {0, step, 2 * step, 3 * step};
    for (int k = 0; k < packed; ++k) {
        block.weigh(k, weights[k % lanes], single_to_even);
        weights[k % lanes] += static_cast<float>(lanes) * step;
    }
    Extended weight = weights[0];
    for (int k = packed; k < pairs; ++k, weight += step) block.weigh(k, weight, extended_to_even);
}

// T(n) = a cos nx by T(n + s) = 2 cos sx T(n) - T(n - s), on s lanes of the type Real. Every cosine window is a
// polynomial in T.
template <class Real>
class Chebyshev {
public:
    Chebyshev(const WindowCosines& cosines, double first, int lanes)
        : lanes_(lanes), multiplier_(static_cast<Real>(lanes == 1 ? cosines.two_cosine : cosines.two_stride_cosine)) {
        // Cosine is even, so T(-1) equals T(1), which is amplitude_cosine, and serves as the term
        // before the first.
        const double c = cosines.two_cosine / 2;
        Extended previous = cosines.amplitude_cosine, term = first;
        for (int n = 0; n < 2 * lanes; ++n) {
            terms_[n] = static_cast<Real>(term);
            previous = std::exchange(term, 2 * c * term - previous);
        }
    }

    // Each lane keeps two successive terms of its own, lanes_ places apart. The older is returned,
    // the newer takes its place, and the next is computed from both.
    Real next() {
        const Real term = terms_[lane_];
        Real& ahead = terms_[lane_ + lanes_];
        terms_[lane_] = std::exchange(ahead, multiplier_ * ahead - term);
        lane_ = (lane_ + 1) % lanes_;
        return term;
    }

private:
    int lanes_;
    int lane_ = 0;
    Real multiplier_;
    Real terms_[8] = {};
};

class CosineWindow {
public:
    CosineWindow(const WindowShape& shape, WindowedBlock& block, const WindowCosines& cosines)
        : block_(block),
          cosines_(cosines),
          pairs_(block.len / 2),
          is_blackman_(shape.kind == WindowShape::blackman),
          is_scaled_(shape.is_scaled),
          amplitude_(amplitude_of(shape)),
          offset_(shape.kind == WindowShape::hamming ? 0.54 : 0.5),
          alpha_(static_cast<float>(shape.alpha)),
          gain_(static_cast<float>(std::min<double>(shape.gain, highest<float>))) {}

    void apply() {
        // These windows stay in doubles at any length, so longest_packed_cosine does not apply to
        // them.
        if (has_hzb2(block_.variant) && !block_.of_integers && !is_blackman_) return in_doubles();
        if (pairs_ > longest_packed_cosine) {
            in_extended();
        } else if (block_.of_integers) {
            const int lanes = block_.of_complex ? 2 : 4;
            in_rounds(Chebyshev<float>(cosines_, single(amplitude_), lanes), lanes, single(offset_));
        } else {
            in_rounds(Chebyshev<Extended>(cosines_, single(amplitude_), 1), 4, offset_);
        }
        // Rounding can leave the first weight just off 0, and even 0 times an infinity or a NaN is
        // a NaN, so the ends are set outright.
        if (is_blackman_ && !block_.of_integers) block_.clear_ends();
    }

private:
    static float single(auto x) { return static_cast<float>(x); }

    template <class Real>
    Real scalar_weight(Real t, double offset) const {
        if (!is_blackman_) return static_cast<Real>(offset) - t;
        // With T = 0.5 cos x, cos 2x is 8 T T - 1, which turns the Blackman sum into alpha + 0.5 -
        // T - 4 alpha T T. At x = 0, T is 0.5 and the weight 0.
        return (Real{alpha_} + Real{0.5} - t - t * t * (4 * Real{alpha_})) * gain_;
    }

    float packed_weight(float t) const {
        // The same polynomial multiplied in another order, which can round differently in single
        // precision.
        const bool squares_last = is_blackman_ && has_hzb2(block_.variant) && block_.of_integers;
        return squares_last ? (-4 * alpha_ * t * t + (alpha_ + 0.5f - t)) * gain_ : scalar_weight(t, offset_);
    }

    void in_rounds(auto terms, int round, double remainder_offset) {
        for (int k = 0; k < pairs_; ++k) {
            const float t = single(terms.next());
            if (k < pairs_ - pairs_ % round) {
                block_.weigh(k, packed_weight(t), single_to_even);
            } else if (is_scaled_) {
                block_.weigh(k, scalar_weight(t, remainder_offset), single_to_even);
            } else {
                block_.weigh(k, scalar_weight(Extended{t}, remainder_offset), extended_to_even);
            }
        }
    }

    void in_extended() {
        // Starts from the amplitude as a double, whereas apply rounds it to float for in_rounds;
        // for 0.46 the two differ.
        Chebyshev<Extended> terms(cosines_, amplitude_, 1);
        for (int k = 0; k < pairs_; ++k) block_.weigh(k, scalar_weight(terms.next(), offset_), extended_to_even);
    }

    void in_doubles() {
        Chebyshev<double> terms(cosines_, amplitude_, block_.of_complex ? 1 : 2);
        for (int k = 0; k < pairs_; ++k) block_.weigh(k, single(offset_ - terms.next()), single_to_even);
    }

    WindowedBlock& block_;
    const WindowCosines& cosines_;
    int pairs_;
    bool is_blackman_, is_scaled_;
    double amplitude_, offset_;
    float alpha_, gain_;
};

}  // namespace

bool has_window_kernel(const WindowShape& shape, Variant v, int len) {
    const bool ends_only = len == 3 && shape.kind != WindowShape::hamming;
    return !ends_only && (shape.is_scaled ? has_hzb2(v) : has_hzb(v));
}

// For Hann with len 13 the angle is 30 degrees: step is 0.167, amplitude_cosine 0.433, two_cosine
// 1.732, and two_stride_cosine -1 for real integers (120 degrees) or 1 otherwise (60 degrees).
WindowCosines window_cosines(const WindowShape& shape, int len, bool integers, bool complex) {
    const double c = step_cosine(len);
    return {.step = static_cast<float>(2.0L / (len - 1)),
            .amplitude_cosine = amplitude_of(shape) * c,
            .two_cosine = 2 * c,
            .two_stride_cosine = 2 * step_cosine(len, integers && !complex ? 4 : 2)};
}

void weigh_block(const WindowShape& shape, WindowedBlock& block, const WindowCosines& cosines) {
    const bool packed = has_window_kernel(shape, block.variant, block.len);
    if (block.len == 3 && shape.kind != WindowShape::hamming) {
        block.clear_ends();
    } else if (shape.kind == WindowShape::bartlett) {
        packed ? packed_triangle(block, cosines.step) : accumulate_triangle(block);
    } else {
        packed ? CosineWindow(shape, block, cosines).apply() : rotate_cosine(shape, block);
    }
    // The middle element lies at x = pi, where each of these windows is 1, so only the gain is
    // left to apply; with len 9 it is element 4.
    if (shape.is_scaled && block.len % 2 == 1)
        block.weigh(block.len / 2, shape.gain, packed ? extended_to_even : extended_away);
}

}  // namespace veks
