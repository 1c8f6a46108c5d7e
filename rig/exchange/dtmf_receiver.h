// The exchange's DTMF receiver.
#pragma once

#include "rig/line/line_time.h"

#include <array>
#include <optional>
#include <span>

namespace rig {

class DtmfReceiver {
public:
    struct Digit {
        char key;
        Ticks duration;  // to within about 10 ms
    };

    // Takes line samples, a few milliseconds at a time, and reports a digit when its tones end.
    std::optional<Digit> listen(std::span<const float> samples);

private:
    static constexpr int window = 256;  // 16 ms: tells neighbouring rows apart
    static constexpr int hop = 64;

    char key_in_window() const;
    std::optional<Digit> follow(char key);

    std::array<float, window> recent_{};
    int filled_ = 0;
    char key_ = 0;
    int hops_ = 0;
};

}  // namespace rig
