// The registers of the bridge (0-43) and the codec (from 49), as far as the driver and the pump use them.
#pragma once

#include "modem/common/types.h"

namespace k41::si3052 {

inline constexpr u32 last_register = 100;
inline constexpr u32 last_bridge_register = 43;
// The codec's registers start at 49: its space starts with the 32-bit word that holds that one.
inline constexpr u32 first_codec_word = 48;

enum Register : u8 {
    irq_mask = 2,
    irq_status = 4,  // writing a bit clears it
    sample_rate = 55,
    line_status = 60,
    gains = 63,                  // transmit in the high half
    international_control = 64,  // the country's line settings
    speaker_left = 68,
    speaker_right = 69,
    dc_termination = 74,  // follows the choice in international_control
};

// The 32-bit registers of one DMA ring.
struct RingRegisters {
    u8 start, end, next_irq, position;
};
inline constexpr RingRegisters receive_ring{8, 12, 16, 20};
inline constexpr RingRegisters transmit_ring{24, 28, 32, 36};

inline constexpr u8 tx_period_irq = 0x02, rx_period_irq = 0x04, surge_irq = 0x80;
inline constexpr u8 period_irqs = tx_period_irq | rx_period_irq;
inline constexpr u8 loop_current_mask = 0x1F;      // of line_status, in steps of 3.3 mA
inline constexpr u8 surge_flag = 0x80;             // of a value for international_control: the driver's, not the chip's
inline constexpr u8 dc_termination_choice = 0x0C;  // of international_control; both set: the high current limit
// What the line's settings leave as it was when they are written: bit 4 of international_control, and bits 0, 2 and 3
// of dc_termination.
inline constexpr u8 international_kept = 0x10, dc_termination_kept = 0x0D;

struct Bits {
    u8 reg, mask;
};

// clang-format off
inline constexpr Bits dma_reset          {0,  0x02};
inline constexpr Bits dma_enable         {1,  0x01};
inline constexpr Bits period_irq_enable  {2,  period_irqs};
inline constexpr Bits surge_irq_enable   {2,  surge_irq};
inline constexpr Bits powering_up        {6,  0x80};
inline constexpr Bits clock_select       {43, 0x01};
inline constexpr Bits test_path          {49, 0x02};
inline constexpr Bits speaker_path       {49, 0x08};
inline constexpr Bits speaker_mode       {49, 0x30};
inline constexpr Bits speaker_quiet_mode {49, 0x20};
inline constexpr Bits codec_enable       {49, 0x40};
inline constexpr Bits hybrid_enable      {50, 0x02};
inline constexpr Bits test_loop          {50, 0x08};
inline constexpr Bits watchdog           {50, 0x10};
inline constexpr Bits surge_route        {51, 0x04};
inline constexpr Bits ring_wake_route    {51, 0x80};
inline constexpr Bits surge_seen         {52, 0x04};
inline constexpr Bits ring_wake_seen     {52, 0x80};
inline constexpr Bits off_hook           {53, 0x01};
inline constexpr Bits ringing            {53, 0x04};
inline constexpr Bits line_monitor       {53, 0x08};
inline constexpr Bits line_side_down     {54, 0x10};
inline constexpr Bits rate_settled       {60, 0x40};
inline constexpr Bits overload_protect   {65, 0x08};
inline constexpr Bits calibration_manual {65, 0x20};
inline constexpr Bits calibration_start  {65, 0x40};
inline constexpr Bits calibration_clear  {65, 0x80};
inline constexpr Bits full_wave_ring     {66, 0x02};
inline constexpr Bits overload           {67, 0x01};
inline constexpr Bits wake_on_ring       {72, 0x80};
inline constexpr Bits calibration_off    {73, 0x20};
// clang-format on

}  // namespace k41::si3052
