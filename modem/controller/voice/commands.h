// The two voice command tables.
#pragma once

#include "modem/controller/at/parser.h"

namespace k41::controller {

// Caller ID, distinctive ring, hang-up control and flow control: known in every class.
void set_voice_acu_at_cmds(bool installed);

// Class 8's own commands, with those of the basic set that stay available there.
void set_voice_tia_at_cmds(bool installed);

// +VTS.
void plus_VTS_exec(const AtParameter& parameter);

}  // namespace k41::controller
