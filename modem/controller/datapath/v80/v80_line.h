// V.80's line side. Both line rings hold the in-band form, so that frame ends and reports keep their place in the data.
#pragma once

#include "modem/controller/datapath/v80/inband.h"
#include "modem/controller/datapath/v80/v80.h"

namespace k41::controller {

enum class V80SubMode : u8 { transparent, framed };

void line_v80_reset();
void line_v80_configure(const V80Settings& settings);
V80SubMode line_sub_mode();
void line_enter_sub_mode(V80SubMode mode);

// A data octet or a whole EM pair; the caller has seen that there is room.
void line_to_block(std::span<const u8> unit);
bool v80_purge_line();  // sends even an unfinished frame; true once the pump has sent everything
void line_tx_resume();

// While hunting, the host hears nothing until the far end sends a flag.
void line_enter_hunt_mode();
bool line_is_hunting();
void line_poll_hunt();

// Whole frames from the line that wait for the host.
bool line_frame_waiting();
void line_frame_taken();

bool line_take_underrun();  // true once after the pump has run dry in a frame

}  // namespace k41::controller
