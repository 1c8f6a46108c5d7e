// The first-in first-out ring. It counts what it holds, so every slot is usable and full is never taken for empty.
// It takes no lock: whoever shares one guards it.
#pragma once

#include <algorithm>
#include <array>
#include <span>

#include "modem/common/types.h"

namespace k41 {

template <class T, int Capacity>
class Ring {
public:
    static constexpr int capacity = Capacity;

    constexpr int size() const { return count_; }
    constexpr int room() const { return Capacity - count_; }
    constexpr bool empty() const { return count_ == 0; }
    constexpr bool full() const { return count_ == Capacity; }
    constexpr void clear() { oldest_ = count_ = 0; }

    // Position 0 is the oldest item.
    constexpr T& operator[](int position) { return items_[slot(position)]; }
    constexpr const T& operator[](int position) const { return items_[slot(position)]; }
    constexpr T& front() { return items_[oldest_]; }
    constexpr const T& front() const { return items_[oldest_]; }

    // False, with nothing stored, when the ring is full.
    constexpr bool push(const T& item) {
        if (full()) return false;
        items_[slot(count_++)] = item;
        return true;
    }

    // An empty ring gives T{}.
    constexpr T pop() {
        if (empty()) return T{};
        const T item = front();
        drop(1);
        return item;
    }

    constexpr void drop(int count) {
        count = std::min(count, count_);
        oldest_ = slot(count);
        count_ -= count;
    }

    // Both move as much as fits, and say how much that was.
    constexpr int write(std::span<const T> items) {
        const int count = std::min(static_cast<int>(items.size()), room());
        for (int i = 0; i < count; ++i) push(items[i]);
        return count;
    }

    constexpr int read(std::span<T> items) {
        const int count = std::min(static_cast<int>(items.size()), count_);
        for (int i = 0; i < count; ++i) items[i] = pop();
        return count;
    }

private:
    constexpr unsigned slot(int position) const { return (oldest_ + static_cast<unsigned>(position)) % Capacity; }

    std::array<T, Capacity> items_{};
    unsigned oldest_ = 0;
    int count_ = 0;
};

}  // namespace k41
