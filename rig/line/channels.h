// The named test connections. They follow the standard ones for testing modems: the network model's connections (a
// short local call, a toll call over carrier systems, a long loaded loop, a satellite hop) and the limits that an
// unconditioned voice-grade line may reach, all at once. A modem sends at -10 dBm, so the signal-to-noise ratio at a
// receiver is 10 + loss + noise below 0 dBm, less.
#pragma once

#include <algorithm>
#include <string_view>

#include "rig/line/settings.h"

namespace rig {

struct TestChannel {
    std::string_view name;
    std::string_view what;
    LineSettings settings;
};

// clang-format off
inline constexpr TestChannel test_channels[] = {
    {"local", "a call across town: 8 dB, 50 dB SNR, little distortion",
     {.loss_db = 8, .noise_dbm = -68, .delay_ms = 3,
      .band = {.low_edge_hz = 200, .high_edge_hz = 3600, .slope_db_per_octave = 0.5, .delay_distortion_ms = 0.2},
      .jitter = {.phase_degrees = 1.5, .phase_hz = 60, .amplitude_percent = 0.5, .amplitude_hz = 50},
      .harmonics = {.second_db = 45, .third_db = 48}, .clicks = {.per_minute = 0.5, .dbm = -45}}},
    {"toll", "a long-distance call over carrier systems: 16 dB, 36 dB SNR, 5 degrees of jitter, 1 Hz offset",
     {.loss_db = 16, .noise_dbm = -62, .delay_ms = 40,
      .band = {.low_edge_hz = 250, .high_edge_hz = 3500, .slope_db_per_octave = 1, .delay_distortion_ms = 0.8},
      .carrier_offset_hz = 1,
      .jitter = {.phase_degrees = 5, .phase_hz = 120, .amplitude_percent = 3, .amplitude_hz = 120},
      .harmonics = {.second_db = 35, .third_db = 38}, .clicks = {.per_minute = 2, .dbm = -38}}},
    {"long-loop", "a long loaded loop at each end: 22 dB, 3 dB an octave, 1.2 ms of delay distortion",
     {.loss_db = 22, .noise_dbm = -70, .delay_ms = 8,
      .band = {.low_edge_hz = 300, .high_edge_hz = 3300, .slope_db_per_octave = 3, .delay_distortion_ms = 1.2},
      .near_echo_db = 14,
      .jitter = {.phase_degrees = 2, .phase_hz = 60, .amplitude_percent = 1, .amplitude_hz = 60},
      .harmonics = {.second_db = 40, .third_db = 42}, .clicks = {.per_minute = 1, .dbm = -48}}},
    {"satellite", "a hop by satellite: 270 ms each way, 14 dB, 4 degrees of jitter, 2 Hz offset",
     {.loss_db = 14, .noise_dbm = -64, .delay_ms = 270,
      .band = {.low_edge_hz = 250, .high_edge_hz = 3500, .slope_db_per_octave = 1, .delay_distortion_ms = 0.6},
      .carrier_offset_hz = 2,
      .jitter = {.phase_degrees = 4, .phase_hz = 60, .amplitude_percent = 2, .amplitude_hz = 60},
      .harmonics = {.second_db = 38, .third_db = 40}, .clicks = {.per_minute = 1, .dbm = -40}}},
    {"voice-grade-worst", "every limit of an unconditioned line at once: 24 dB SNR, 1.75 ms of delay distortion, "
                          "10 degrees of jitter, harmonics 25 and 30 dB down, 5 Hz offset",
     {.loss_db = 16, .noise_dbm = -50, .delay_ms = 30,
      .band = {.low_edge_hz = 300, .high_edge_hz = 3100, .slope_db_per_octave = 4, .delay_distortion_ms = 1.75},
      .carrier_offset_hz = 5,
      .jitter = {.phase_degrees = 10, .phase_hz = 120, .amplitude_percent = 4, .amplitude_hz = 120},
      .harmonics = {.second_db = 25, .third_db = 30}, .clicks = {.per_minute = 1, .dbm = -30}}},
};
// clang-format on

// The channel of that name, or null.
inline const TestChannel* test_channel(std::string_view name) {
    const auto found = std::ranges::find(test_channels, name, &TestChannel::name);
    return found == std::end(test_channels) ? nullptr : found;
}

}  // namespace rig
