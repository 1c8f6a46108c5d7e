// Speed buffering: no error control, just bytes copied between the DTE port and the line port.
#pragma once

#include "modem/controller/datapath/link_types.h"

namespace k41::controller {

// Copies what there is room for, each way. True if anything moved.
bool speed_buffer_bg(const DataLinkParameters& parameters);
void speed_buffer_reset();

// A break has come from the line; safe in the line service.
void speed_buffer_line_break();

}  // namespace k41::controller
