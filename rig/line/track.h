// A signal addressed by line sample number: the last two seconds of it, and the near future, which starts as silence.
#pragma once

#include "rig/line/line_time.h"

#include <span>
#include <vector>

namespace rig {

class Track {
public:
    static constexpr int history = 36'000;

    // Contiguous samples from `first` on. The span lasts until the next call.
    std::span<float> at(LineIndex first, std::size_t count) {
        if (first + static_cast<LineIndex>(count) > origin_ + capacity) slide_to(first - history);
        if (first < origin_) forgotten();
        return {samples_.data() + (first - origin_), count};
    }

private:
    static constexpr int capacity = 65'536;

    void slide_to(LineIndex origin);
    [[noreturn]] static void forgotten();

    std::vector<float> samples_ = std::vector<float>(capacity);
    LineIndex origin_ = -history;
};

}  // namespace rig
