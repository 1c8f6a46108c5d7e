// Reads and writes of the pump's variables by DSP address. Addresses count 16-bit words.
#pragma once

#include <initializer_list>
#include <span>

#include "modem/common/types.h"
#include "modem/controller/transport/command.h"

namespace k41::controller {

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
inline constexpr DspMemLocation rx_level             {0x3F};
inline constexpr DspMemLocation answer_tone_control  {0x4D};
inline constexpr DspMemLocation pcm_rx_level         {0x4D};
inline constexpr DspMemLocation frequency_offset     {0x74};
inline constexpr DspMemLocation ci_detect            {0xB9};
inline constexpr DspMemLocation far_mp               {0xC0};
inline constexpr DspMemLocation own_mp               {0xC1};
inline constexpr DspMemLocation power_limit_low      {0x100};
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
inline constexpr DspMemLocation daa_control_2        {0x182A, DspSpace::program};
inline constexpr DspMemLocation daa_control_1        {0x182F, DspSpace::program};
// clang-format on
}  // namespace DspMem

// Up to eight words from `location`, in the reply's payload.
const CramMailbox& ReadDspMem(DspMemLocation location);

// At most seven words of data memory or six of program memory; more are cut. The pump does not answer.
SendResult WriteDspMem(DspMemLocation location, std::span<const u16> words);
SendResult WriteDspMem(DspMemLocation location, std::initializer_list<u16> words);

// The write command for `location`, ready for its data.
Command dsp_write_command(DspMemLocation location);

// Loads a call-progress filter channel (0 to 2), and sets its on and off levels in dB below 0 dBm.
void write_tone_filter(std::size_t channel, const CallProgressToneParams& filter);
void write_tone_levels(std::size_t channel, u16 on_level, u16 off_level);

}  // namespace k41::controller
