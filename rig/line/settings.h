// What a connection does to the signals on it. The defaults are an ordinary call, not a wire.
#pragma once

namespace rig {

// A loss so high that nothing is left.
inline constexpr double no_echo = 300;

// The connection's frequency response. Each filter brings its own delay distortion; 0 leaves it out.
struct BandShape {
    double low_edge_hz = 0;   // -3 dB point of a second-order high-pass (transformers)
    double high_edge_hz = 0;  // -3 dB point of an eighth-order low-pass (a channel bank)
    double roll_off_hz = 0;   // -3 dB point of a first-order low-pass (a long loop)

    bool operator==(const BandShape&) const = default;
};

struct LineSettings {
    double loss_db = 12;
    double noise_dbm = -68;  // white, measured over 0-4 kHz at each receiver
    double delay_ms = 10;    // each way, up to a second
    BandShape band = {};
    double near_echo_db = 20;      // loss of the local hybrid
    double far_echo_db = 16;       // loss of the far hybrid, on top of twice `loss_db`
    double clock_ppm = 30;         // how fast the first end's clock runs against the network's
    double carrier_offset_hz = 0;  // needs a delay of 8 ms or more, and lengthens a shorter one
    // A carrier system on the far part of the connection shifts the far echo on its way there and back. Needs a delay
    // of 4 ms or more.
    double far_echo_offset_hz = 0;
    bool cut = false;  // nothing gets through; noise and near echo remain

    bool operator==(const LineSettings&) const = default;
};

inline constexpr LineSettings default_line{};

// The local loop between a modem and the digital server's codec, with whose filter it is 12 dB down at 4 kHz.
inline constexpr LineSettings default_server_loop{
    .loss_db = 3, .noise_dbm = -74, .band = {.high_edge_hz = 3800}, .far_echo_db = no_echo};

}  // namespace rig
