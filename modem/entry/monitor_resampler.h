// Brings a codec block to the monitor's 8000 Hz, by straight lines between samples.
#pragma once

#include "modem/afe/driver.h"
#include "modem/common/ring.h"

namespace k41 {

class MonitorResampler {
public:
    static constexpr int block = 80;

    // Works in place, and returns the number of samples at 8000 Hz that `samples` now begins with: a block or none.
    // A format that it does not know is left as it is.
    int VoiceInterPolator(AFESampling format, std::span<i16> samples);

private:
    int from_7200(std::span<i16> samples, int count);

    Ring<i16, 2 * block> gathered_;
    int phase_ = 0;
    i16 last_ = 0;
};

}  // namespace k41
