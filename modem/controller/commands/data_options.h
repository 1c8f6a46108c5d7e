// The commands that only data calls need: speaker, result sets, flow control, error control, breaks and tests.
#pragma once

namespace k41::controller {

void set_acu_data_cmds(bool installed);

void restore_flow_control();  // after a profile has been loaded: +IFC follows its &K

}  // namespace k41::controller
