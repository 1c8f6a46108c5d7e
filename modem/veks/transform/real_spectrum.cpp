/*
 * Converts between the spectrum of real samples taken in pairs and the Perm spectrum of the
 * samples themselves. Both kernels share the arithmetic for mirrored bins and the treatment of
 * bins 0 and len / 2; one takes a pair at a time, the other four where the variant allows it. Each
 * step loads its bins before storing any, so they can work in place.
 */
#include "modem/veks/transform/real_spectrum.h"

#include "modem/veks/transform/butterfly.h"

namespace veks {
namespace {

// Bins k and len - k of one spectrum become the same bins of the other.
template <Direction direction, class Real>
[[gnu::always_inline]] inline void recombine(Complex<Real>& bin, Complex<Real>& mirror, Complex<Real> entry) {
    const auto [a, b] = bin;
    const auto [c, d] = mirror;
    const Real p = a - c, q = b + d;
    if (direction == Direction::forward) {
        // The 0.5 within entry.im does the averaging: it makes c + v start from c + (a - c) / 2,
        // which for a = 6 and c = 2 is the mean, 4.
        const Real v = p * entry.im + q * entry.re, w = q * entry.im - p * entry.re;
        bin = {c + v, w - d};
        mirror = {a - v, w - b};
    } else {
        const Real v = q * entry.im + p * entry.re, w = p * entry.im - q * entry.re;
        bin = {(a + c) + w, (b - d) + v};
        mirror = {(a + c) - w, v - (b - d)};
    }
}

// The first bin and the middle one are their own mirrors; pairs() does the rest.
template <Direction d>
void around_pairs(const Vek32fc* src, Vek32fc* dst, int len, const auto& pairs) {
    // The middle is read before pairs() and written after it, because the loop over four bins at a
    // time overwrites it.
    const Vek32fc first = src[0], middle = conjugate(src[len / 2]);
    pairs();
    dst[0] = {first.re + first.im, first.re - first.im};
    if (len % 2 == 0) dst[len / 2] = d == Direction::forward ? middle : middle + middle;
}

}  // namespace

template <Direction d>
void veks_rDftRecombine_32f(Variant v, const Vek32fc* src, Vek32fc* dst, int len, const Vek32fc* table) {
    const auto pairs = [=]<class Real>() {
        for (int k = 1; k < len - k; ++k) {
            Complex<Real> bin = parts_as<Real>(src[k]), mirror = parts_as<Real>(src[len - k]);
            recombine<d>(bin, mirror, parts_as<Real>(table[k]));
            dst[k] = parts_as<float>(bin);
            dst[len - k] = parts_as<float>(mirror);
        }
    };
    around_pairs<d>(src, dst, len, [&] { in_precision_of(v, pairs); });
}

template <Direction d>
void veks_cRealRecombine_32f(Variant v, const Vek32fc* src, Vek32fc* dst, int len, const Vek32fc* table) {
    if (!has_hzb(v)) return veks_rDftRecombine_32f<d>(v, src, dst, len, table);
    around_pairs<d>(src, dst, len, [=] {
        for (int k = 1; k < len / 2; k += 4) {
            // For len = 16 and k = 1 the mirrors are 12 .. 15, reversed so that 15 meets bin 1. At
            // k = 5, bins 5 .. 8 meet mirrors 11 .. 8; bin 8 is in both, and around_pairs replaces
            // it.
            const int mirrors = len - k - 3;
            Quad bin = load_values(src + k), mirror = reversed(load_values(src + mirrors));
            recombine<d>(bin, mirror, load_quad(table + k - 1));
            store_values(dst + k, bin);
            store_values(dst + mirrors, reversed(mirror));
        }
    });
}

VEKS_BOTH_DIRECTIONS(veks_rDftRecombine_32f);
VEKS_BOTH_DIRECTIONS(veks_cRealRecombine_32f);

}  // namespace veks
