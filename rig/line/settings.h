// What a connection does to the signals on it. The defaults are an ordinary call, not a wire; the named test channels
// (channels.h) add the distortions of worse ones.
#pragma once

namespace rig {

// A loss so high that nothing is left.
inline constexpr double no_echo = 300;
// Harmonics so far down that there are none.
inline constexpr double no_distortion = 300;

// The connection's frequency response. Each filter brings its own delay distortion; 0 leaves it out.
struct BandShape {
    double low_edge_hz = 0;   // -3 dB point of a second-order high-pass (transformers)
    double high_edge_hz = 0;  // -3 dB point of an eighth-order low-pass (a channel bank)
    double roll_off_hz = 0;   // -3 dB point of a first-order low-pass (a long loop)
    // Attenuation distortion: the loss rises by this much for each octave above 1000 Hz, and falls below it, from
    // 200 to 3800 Hz. It adds no delay distortion of its own.
    double slope_db_per_octave = 0;
    // Envelope-delay distortion: the delay rises as the square of the distance from 1700 Hz, by this much at 800 and
    // 2600 Hz, out to 300 and 3400 Hz and no further. It leaves the gain alone.
    double delay_distortion_ms = 0;

    bool operator==(const BandShape&) const = default;
};

// Phase jitter moves the far signal's phase to and fro, as a carrier system's oscillators do; amplitude jitter its
// level.
struct Jitter {
    double phase_degrees = 0;  // peak to peak
    double phase_hz = 0;
    double amplitude_percent = 0;  // peak to peak, of the mean level
    double amplitude_hz = 0;

    bool operator==(const Jitter&) const = default;
};

// Nonlinear distortion of the far signal, as a line's is measured with four tones (857, 863, 1372 and 1388 Hz) sent
// together at -10 dBm, the level at which modems send: the ratio of that signal's power to that of its second-order
// products (the mean of the bands about 520 and 2240 Hz) and to that of its third-order ones (the band about 1900 Hz).
struct Harmonics {
    double second_db = no_distortion;
    double third_db = no_distortion;

    bool operator==(const Harmonics&) const = default;
};

// Impulse noise: short clicks at random moments, each with a peak as high as a sine's of `dbm`, at each receiver.
struct Clicks {
    double per_minute = 0;
    double dbm = -40;

    bool operator==(const Clicks&) const = default;
};

// The defaults are an ordinary call: flat from 150 to 3750 Hz, with a mild dose of each distortion. 0.2 ms of delay
// distortion is about what the channel banks of a digital connection leave; 3 degrees of phase jitter and 1 % of
// amplitude jitter at 60 Hz; distortion 46 dB down by the four-tone measure; and a click a minute, 23 dB below the
// signal's level.
struct LineSettings {
    double loss_db = 12;
    double noise_dbm = -68;  // white, measured over 0-4 kHz at each receiver
    double delay_ms = 10;    // each way, up to a second; the far echo comes back after twice the far signal's delay
    BandShape band = {.low_edge_hz = 150, .high_edge_hz = 3750, .delay_distortion_ms = 0.2};
    double near_echo_db = 20;  // loss of the local hybrid
    double far_echo_db = 16;   // loss of the far hybrid, on top of twice `loss_db`
    double clock_ppm = 30;     // how fast the first end's clock runs against the network's
    // With phase jitter, needs a delay of 8 ms or more, and lengthens a shorter one; so does the band's distortion, by
    // up to 2 ms more, and more still for a slope of more than 1 dB an octave.
    double carrier_offset_hz = 0;
    // A carrier system on the far part of the connection shifts the far echo on its way there and back. Needs a delay
    // of 4 ms or more.
    double far_echo_offset_hz = 0;
    Jitter jitter = {.phase_degrees = 3, .phase_hz = 60, .amplitude_percent = 1, .amplitude_hz = 60};
    Harmonics harmonics = {.second_db = 46, .third_db = 46};
    Clicks clicks = {.per_minute = 1, .dbm = -45};
    bool cut = false;  // nothing gets through; noise, clicks and near echo remain

    bool operator==(const LineSettings&) const = default;
};

inline constexpr LineSettings default_line{};

// The local loop between a modem and the digital server's codec, with whose filter it is 12 dB down at 4 kHz.
// It passes through no carrier system or channel bank of the network, and so has none of a call's jitter, distortion
// or clicks.
inline constexpr LineSettings default_server_loop{.loss_db = 3,
                                                  .noise_dbm = -74,
                                                  .band = {.high_edge_hz = 3800},
                                                  .far_echo_db = no_echo,
                                                  .jitter = {},
                                                  .harmonics = {},
                                                  .clicks = {}};

}  // namespace rig
