// Floating-point sums depend on their order, and each variant's order is part of its contract. A Reduction is a row of
// partial results, the lanes of a kernel's registers side by side, with a cursor on the terms; a kernel is then the few
// moves that say which term reaches which lane, and how the lanes meet.
#pragma once

#include <algorithm>

#include "modem/veks/core/element.h"

namespace veks {

constexpr auto plus = [](auto a, auto b) { return a + b; };

// The packed comparisons: the second operand wins a tie, and wins when either is a NaN.
constexpr auto larger = [](auto a, auto b) { return a > b ? a : b; };
constexpr auto smaller = [](auto a, auto b) { return a < b ? a : b; };

template <class Term, class Fold = decltype(plus)>
class Reduction {
public:
    using Value = std::invoke_result_t<Term, std::ptrdiff_t>;

    Reduction(std::ptrdiff_t count, Term term, Fold fold = {}) : count_(count), term_(term), fold_(fold) {}

    Value lane[16] = {};

    std::ptrdiff_t left() const { return count_ - next_; }
    std::ptrdiff_t taken() const { return next_; }
    Value next() { return term_(next_++); }

    // The next `width` terms, one to a lane.
    void take(int width, int first_lane = 0) {
        for (int i = first_lane; i < first_lane + width; ++i) lane[i] = fold_(lane[i], next());
    }

    // Passes over terms that the caller has taken in registers of its own.
    void skip(std::ptrdiff_t count) { next_ += count; }

    void take_if_left(int width) {
        if (left() >= width) take(width);
    }

    // Up to `count` terms, all to the first lane.
    void take_singly(std::ptrdiff_t count) {
        for (count = std::min(count, left()); count > 0; --count) take(1);
    }

    // As many whole groups as are left, each in passes of `width` terms.
    void take_groups(int width, int passes = 1) {
        for (std::ptrdiff_t n = left() / (width * passes) * passes; n > 0; --n) take(width);
    }

    // The same, one lane after the other: for extended sums, which are slow unless they stay in registers.
    void take_strands(int width) {
        const std::ptrdiff_t end = count_ - left() % width;
        for (int i = 0; i < width; ++i) {
            Value strand = lane[i];
            for (std::ptrdiff_t n = next_ + i; n < end; n += width) strand = fold_(strand, term_(n));
            lane[i] = strand;
        }
        next_ = end;
    }

    // Folds the upper half of the lanes onto the lower until `to` remain.
    Value halve(int from, int to = 1) {
        for (; from > to; from /= 2) merge(0, from / 2, from / 2);
        return lane[0];
    }

    // Four registers of `width` lanes to one, as (A + B) + (C + D).
    void merge_neighbours(int width) {
        merge(0, width, width);
        merge(2 * width, 3 * width, width);
        merge(0, 2 * width, width);
    }

private:
    void merge(int to, int from, int width) {
        for (int i = 0; i < width; ++i) lane[to + i] = fold_(lane[to + i], lane[from + i]);
    }

    std::ptrdiff_t count_;
    std::ptrdiff_t next_ = 0;
    Term term_;
    [[no_unique_address]] Fold fold_;
};

// The elements of a vector as terms, in the precision Real.
template <class Real, class T>
auto terms_of(const T* src) {
    return [src](std::ptrdiff_t i) { return parts_as<Real>(load(src + i)); };
}

// How many elements come before the next 16-byte boundary; all of them if they never meet one.
template <class T>
int before_boundary(const T* src) {
    return misalignment(src, sizeof(T)) != 0 ? highest<int> : (16 - misalignment(src, 16)) % 16 / int{sizeof(T)};
}

// The exact sum of term(i), each at most 2^16 in size. It runs in 32 bits, which the compiler packs, for as long as
// that is safe.
i64 exact_sum(int len, const auto& term) {
    constexpr int safe_run = 1 << 14;
    i64 total = 0;
    for (std::ptrdiff_t first = 0, last = 0; first < len; first = last) {
        last = first + std::min<std::ptrdiff_t>(len - first, safe_run);
        i32 sum = 0;
        for (std::ptrdiff_t i = first; i < last; ++i) sum += term(i);
        total += sum;
    }
    return total;
}

}  // namespace veks
