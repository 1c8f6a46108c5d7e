// The front-panel indicators (a word of bits; the card has no lamps) and the modem-status lines to the terminal.
#pragma once

#include "modem/common/types.h"

namespace k41::controller {

namespace led {
inline constexpr u32 modem_ready = 1 << 0;
inline constexpr u32 dtr = 1 << 1;
inline constexpr u32 off_hook = 1 << 2;
inline constexpr u32 carrier = 1 << 3;
inline constexpr u32 ring = 1 << 4;
inline constexpr u32 high_speed = 1 << 5;
inline constexpr u32 auto_answer = 1 << 6;
inline constexpr u32 fax = 1 << 7;
inline constexpr u32 compression = 1 << 8;
inline constexpr u32 error_control = 1 << 9;
inline constexpr u32 v32 = 1 << 10;
inline constexpr u32 v23 = 1 << 11;
inline constexpr u32 v21 = 1 << 12;
inline constexpr u32 v22 = 1 << 13;
inline constexpr u32 v22bis = 1 << 14;
inline constexpr u32 test = 1 << 15;
inline constexpr u32 cts = 1 << 19;
inline constexpr u32 v34 = 1 << 22;  // and the PCM modulations
}  // namespace led

inline u32 bb_LED_long = 0;

inline void ModemLed(bool on, u32 mask) { bb_LED_long = on ? bb_LED_long | mask : bb_LED_long & ~mask; }

void set_dte_cts(bool on);
void set_dte_dsr(bool on);
void set_dte_ri(bool on);
void set_dte_rlsd(bool on);
bool get_dte_CTS_status();
bool get_dte_RTS_status();
bool get_dte_DTR_status();

}  // namespace k41::controller
