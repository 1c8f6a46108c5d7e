// The server's narrow-band receivers: V.21 for the menus of V.8, and tone A with its DPSK for phase 2.
#pragma once

#include <complex>
#include <optional>

#include "rig/server/bits.h"
#include "rig/server/history.h"

namespace rig::server {

using Complex = std::complex<double>;

// Shifts a frequency down to 0 Hz.
class Mixer {
public:
    explicit Mixer(double hz);
    Complex operator()(double sample) { return sample * (phasor_ *= turn_); }

private:
    Complex phasor_ = 1, turn_;
};

// Says for how long one frequency has had most of the power.
class ToneMeter {
public:
    explicit ToneMeter(double hz) : mixer_(hz) {}
    void take(double sample);
    bool lasted(double ms) const { return run_ >= samples(ms); }

private:
    static constexpr int window = 80;

    Mixer mixer_;
    MovingMean<Complex, window> tone_;
    MovingMean<double, window> power_;
    int run_ = 0;
};

struct FskChannel {
    double mark_hz, space_hz;
};
inline constexpr FskChannel v21_calling{980, 1180}, v21_answering{1650, 1850};
inline constexpr int v21_baud = 300;

class FskReceiver {
public:
    explicit FskReceiver(FskChannel channel) : mark_mixer_(channel.mark_hz), space_mixer_(channel.space_hz) {}

    void take(double sample);

    std::vector<std::uint8_t> octets;

private:
    static constexpr int window = sample_rate_hz / v21_baud + 1;

    Mixer mark_mixer_, space_mixer_;
    MovingMean<Complex, window> mark_, space_;
    bool last_was_mark_ = false;
    int since_start_bit_ = -1;  // samples; negative between characters
    Bits character_;
};

inline constexpr int dpsk_baud = 600;

// Four ones and the sync, the information, its CRC, four ones.
Bits info_frame(const Bits& information);

// Information bits of the frames that the analog modem sends.
inline constexpr int mh_bits = 8, info0a_bits = 17, info1a_bits = 38;

class DpskReceiver {
public:
    void take(double sample, std::int64_t time);

    bool tone_lasted(double ms) const { return steady_ >= samples(ms); }

    // These stay until they are reset.
    std::optional<std::int64_t> reversal;  // when a steady tone last turned over, once
    std::optional<Bits> mh, info0a, info1a;

private:
    static constexpr int symbol = sample_rate_hz / dpsk_baud;
    static constexpr int filter_delay = (symbol + symbol / 2) / 2;
    static constexpr int clock_phases = 4;

    void follow_tone(bool present, bool turning, std::int64_t time);
    void find_frames(const Bits& recent);

    Mixer mixer_{2400};
    MovingMean<Complex, symbol> matched_;  // it has a null at the guard tone
    MovingMean<Complex, symbol / 2> smoothing_;
    MovingMean<double, symbol + symbol / 2> power_;
    History<Complex, symbol + 1> baseband_;

    int steady_ = 0;
    std::int64_t last_steady_ = 0;
    std::optional<std::int64_t> suspected_reversal_;

    // No clock is recovered: the signal is sliced at four phases, and the CRC picks the right one.
    int clock_ = 0, phase_ = 0;
    std::array<Bits, clock_phases> sliced_;
};

}  // namespace rig::server
