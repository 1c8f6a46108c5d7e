// The commands that only data calls need: speaker, result sets, flow control, error control, breaks and tests.
#pragma once

#include "modem/controller/at/parser.h"

namespace k41::controller {

void set_acu_data_cmds(bool installed);
AtTable data_mode_commands();  // the voice command set keeps a few of its rows

void restore_flow_control();  // after a profile has been loaded: +IFC follows its &K

}  // namespace k41::controller
