// The pump's variables as the controller addresses them: a DSP with a data memory and a program memory of 16-bit
// words. The controller reads and writes them through the mailbox; the pump binds each address to a variable.
#pragma once

#include "modem/common/types.h"

namespace k41 {

enum class DspSpace : u8 { data, program };

struct DspMemLocation {
    u32 address = 0;  // 0: there is no such variable
    DspSpace space = DspSpace::data;

    constexpr DspMemLocation operator+(u32 words) const { return {address + words, space}; }
    constexpr bool operator==(const DspMemLocation&) const = default;
};

// The variables that the controller knows by address.
namespace DspMem {
// clang-format off
inline constexpr DspMemLocation received_flag_count  {0x20};
inline constexpr DspMemLocation rx_level             {0x3F};
inline constexpr DspMemLocation answer_tone_control  {0x4D};
inline constexpr DspMemLocation pcm_rx_level         {0x4D};
inline constexpr DspMemLocation frequency_offset     {0x74};
inline constexpr DspMemLocation ci_detect            {0xB9};
inline constexpr DspMemLocation far_mp               {0xC0};
inline constexpr DspMemLocation own_mp               {0xC1};
inline constexpr DspMemLocation power_limit_low      {0x100};
inline constexpr DspMemLocation pcm_echo_loss        {0x100EA};
inline constexpr DspMemLocation v34_timing_offset    {0x10043};
inline constexpr DspMemLocation power_limit_high     {0x10100};
inline constexpr DspMemLocation tone_channel_1_report{0x101F3};
inline constexpr DspMemLocation tone_channel_2_report{0x1020D};
inline constexpr DspMemLocation speakerphone_volume  {0x10234};
inline constexpr DspMemLocation line_measurements    {0x1070C};
inline constexpr DspMemLocation pcm_timing_offset    {0x107F8};

inline constexpr DspMemLocation dial_reset           {0x11,   DspSpace::program};
inline constexpr DspMemLocation acpi_caller_id       {0x441,  DspSpace::program};
inline constexpr DspMemLocation acpi_rings           {0x540,  DspSpace::program};
inline constexpr DspMemLocation tx_level             {0x165F, DspSpace::program};
inline constexpr DspMemLocation own_phase2_results   {0x1663, DspSpace::program};
inline constexpr DspMemLocation far_phase2_results   {0x166B, DspSpace::program};
inline constexpr DspMemLocation probe_snr            {0x1673, DspSpace::program};
inline constexpr DspMemLocation probe_offsets        {0x1683, DspSpace::program};
inline constexpr DspMemLocation acpi_state           {0x180C, DspSpace::program};
inline constexpr DspMemLocation v90_status           {0x180E, DspSpace::program};
inline constexpr DspMemLocation v90_timing_offset    {0x180F, DspSpace::program};
inline constexpr DspMemLocation daa_termination      {0x182A, DspSpace::program};
inline constexpr DspMemLocation daa_control          {0x182F, DspSpace::program};
// clang-format on
}  // namespace DspMem

}  // namespace k41
