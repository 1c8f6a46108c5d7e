// The controller's interrupt service for the shared memory: takes the pump's replies, then serves the line port.
#pragma once

#include "modem/common/types.h"
#include "modem/cram/comm_ram.h"
#include "modem/cram/voice.h"

namespace k41::controller {

// The memory's host-interrupt function, also run after every codec interrupt.
void dspdrv_CommRamISR(CommRam* cram = nullptr);

// Installs the line-data callback; null removes it.
void dspdrv_SetCramISRCallBack(void (*callback)());

// Runs the line-data callback now, so that sending starts without waiting for an interrupt.
void line_KickStartTX();

// What the replies leave for the fax and voice controllers. Written in interrupt context.

inline u16 fax1_delay_to_tx_timer = 0;  // 10 ms ticks; started when the fax carrier drops
inline u8 v21_detected_during_qam_rx = 0;

inline char vce_DP_Tone_Detection_Result = VoiceToneResult::none;  // until it has been taken

}  // namespace k41::controller
