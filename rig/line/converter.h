// A codec's converters: between 16-bit samples on the equipment's own clock and the signals of a jack.
//
// It works in periods, as DMA does. At each period's edge the owner collects the period that has ended and hands over
// the one that begins:
//
//     converter.start(now);
//     for (;;) {
//         converter.play(to_send);
//         ... wait until converter.period_end(), serving other equipment in order of time ...
//         converter.capture(received);
//         converter.set_rate(...);    // if it is to change
//     }
//
// Each direction delays by 14 samples at every rate, so a near echo comes back 28 samples after it was played. The
// response is flat to 0.43 of the sample rate and 6 dB down at half of it (or at 5.5 kHz, if that is lower).
#pragma once

#include "rig/line/lanes.h"
#include "rig/line/network.h"

#include <array>
#include <cstdint>
#include <span>

namespace rig {

// A sample rate, as the ticks from one sample to the next.
struct SampleRate {
    int ticks;

    constexpr double hz() const { return static_cast<double>(ticks_per_second) / ticks; }
    bool operator==(const SampleRate&) const = default;
};

// The nearest exact rate: 8229 gives 57600/7 Hz.
constexpr SampleRate sample_rate(double hz) { return {static_cast<int>(k41::cmath::round(ticks_per_second / hz))}; }

// The card's rates, by rate code.
inline constexpr std::array<SampleRate, 9> codec_rates = {
    sample_rate(7200), sample_rate(8000),        sample_rate(57600.0 / 7), sample_rate(8400),        sample_rate(9000),
    sample_rate(9600), sample_rate(72000.0 / 7), sample_rate(16000),       sample_rate(96000.0 / 7),
};

// The rms sample value of 0 dBm on the card.
inline constexpr float card_0dbm = 25'400;
// The same for 16-bit linear G.711, whose full-scale sine is +3.14 dBm.
inline constexpr float g711_0dbm = 16'141;

class Converter {
public:
    static constexpr int delay_samples = 14;

    // `lanes` changes no sample: eight, where the processor has them, are faster.
    explicit Converter(Jack& jack, SampleRate rate = sample_rate(8000), float rms_of_0dbm = card_0dbm,
                       LaneWidth lanes = widest_lanes());

    // The first period will begin at `time`. Call it again after a pause.
    void start(Ticks time);

    // Takes effect with the next period that is played.
    void set_rate(SampleRate rate) { rate_ = rate; }
    SampleRate rate() const { return rate_; }

    // Begins a period of as many samples as are given, where the last one ended.
    void play(std::span<const std::int16_t> samples, float gain = 1);

    // When the period being played ends.
    Ticks period_end() const;

    // Advances the network to the period's end and gives what was heard during it, clipped to 16 bits.
    void capture(std::span<std::int16_t> samples, float gain = 1);

private:
    class Pulse;

    Jack& jack_;
    SampleRate rate_;
    float rms_of_0dbm_;
    LaneWidth lanes_;
    const Pulse* pulse_ = nullptr;
    // In line samples:
    double period_start_ = 0;
    double period_end_ = 0;
    double step_ = 0;
};

}  // namespace rig
