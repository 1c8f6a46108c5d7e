// The voice data stream. The host's side is DLE-shielded, with codes narrower than a byte packed from the low bits up;
// the line's side has a byte for each code.
#pragma once

#include "modem/common/types.h"

namespace k41::controller {

// Both set the pump and the line port up, and take the terminal from the AT unit.
void start_playing();
void start_recording();

enum class StreamStatus : u8 { running, finished, host_inactive };

// Once a pass.
StreamStatus serve_voice_stream();

}  // namespace k41::controller
