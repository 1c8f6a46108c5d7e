#include "modem/entry/monitor_resampler.h"

namespace k41 {
namespace {

// `step` of `steps` of the way from one sample to another. The weights add up to 1000 / 1024.
i16 between(i32 from, i32 to, int step, int steps) {
    const int weight = 1000 / steps;
    return static_cast<i16>((from * (steps - step) * weight >> 10) + (to * step * weight >> 10));
}

// Five out for every six in.
void from_9600(std::span<i16> samples) {
    for (int out = 0; out < MonitorResampler::block; ++out) {
        const int in = out + out / 5;
        samples[out] = between(samples[in], samples[in + 1], out % 5, 5);
    }
}

}  // namespace

// Ten out for every nine in, so the blocks do not line up.
int MonitorResampler::from_7200(std::span<i16> samples, int count) {
    constexpr int phases = 10;
    for (int in = 0; in < count;) {
        gathered_.push(between(samples[in], in == 0 ? last_ : samples[in - 1], phase_, phases));
        phase_ = (phase_ + 1) % phases;
        if (phase_ != 0) ++in;
    }
    last_ = samples[count - 1];
    return gathered_.size() >= block ? gathered_.read(samples.first(block)) : 0;
}

int MonitorResampler::VoiceInterPolator(AFESampling format, std::span<i16> samples) {
    if (format == AFESampling{7200, 48}) return from_7200(samples, format.block);
    if (format == AFESampling{9600, 96}) from_9600(samples);
    return block;
}

}  // namespace k41
