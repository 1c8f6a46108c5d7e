// Reads and writes of the pump's variables by DSP address (modem/cram/dsp_memory.h names them).
#pragma once

#include <initializer_list>
#include <span>

#include "modem/common/types.h"
#include "modem/controller/transport/command.h"
#include "modem/cram/dsp_memory.h"

namespace k41::controller {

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
