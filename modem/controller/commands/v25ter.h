// The extended commands of V.25ter (now V.250).
#pragma once

#include "modem/controller/at/parser.h"
#include "modem/controller/at/settings.h"

namespace k41::controller {

void set_v25t_at_cmds(bool installed);
void acu_v25t_defaults();

// Older commands that say the same.
void set_flow_control(FlowMethod dce_by_dte, FlowMethod dte_by_dce);
void at_W(const AtParameter& reports);
void restore_reports();  // after a profile has been loaded: the reports follow its W

}  // namespace k41::controller
