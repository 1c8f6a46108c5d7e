// The reports on the current or last connection (ATI6, ATI20, ATI34), and the log of its negotiation.
#pragma once

#include <span>
#include <string_view>

#include "modem/common/types.h"
#include "modem/controller/at/text.h"

namespace k41::controller {

// Empties the log and zeroes the call's retrain and renegotiation counts.
void NegotiateLogClear();

// Adds an entry, stamped with the present time. The log keeps the latest 19.
void NegotiateLogAdd(std::string_view text);

// Adds the connect description: the modulation and the two rates.
void log_connect_info();

// ATI20.
void modem_get_pcm_info(bool verbose);

// ATI34.
void modem_print_v34_info();

// The pump's four version numbers, joined by points.
Text dsp_version();

// ATI6.
void modem_display_dsp_version();

// One line of a DSP memory dump: the address, then eight little-endian words.
void display_peek_data(u32 address, std::span<const u8, 16> words);

}  // namespace k41::controller
