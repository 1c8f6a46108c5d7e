// The line-audio monitor. With sound_enabled, a reader of the proc file "afe" gets every codec block of the received
// signal at 8000 Hz. It also stands behind the front end's audio controls.
#pragma once

#include "modem/afe/card.h"

namespace k41 {

extern int sound_enabled;

inline constexpr char monitor_file_name[] = "afe";

// What one read returns.
struct MonitorBlock {
    u16 rate;
    i16 volume;
    u16 size;                     // of `samples`, in bytes
    std::array<i16, 96> samples;  // the first 80 are the block at 8000 Hz
};
static_assert(sizeof(MonitorBlock) == 198);

// At load and unload. Returns 0 or an error.
int sound_init();
void sound_exit();

// The work that follows each codec interrupt.
void SoundTask(CardObject& card);

AFEStatus AudioControl(AFECard& card, AFEIoctlCode code, std::span<u8> argument);

}  // namespace k41
