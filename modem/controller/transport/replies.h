// The controller's interrupt service for the shared memory: takes the pump's replies, then serves the line port.
#pragma once

#include "modem/common/types.h"
#include "modem/cram/comm_ram.h"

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

// A DTMF digit ('0'-'9', 'A'-'D') or one of the letters below; 0 once it has been taken.
inline char vce_DP_Tone_Detection_Result = 0;

namespace VoiceToneResult {
inline constexpr char none = 0;
inline constexpr char star = 'E';
inline constexpr char hash = 'F';
inline constexpr char fax_calling_tone = 'N';
inline constexpr char data_calling_tone = 'g';
inline constexpr char quiet = 'q';
inline constexpr char silence = 's';
}  // namespace VoiceToneResult

}  // namespace k41::controller
