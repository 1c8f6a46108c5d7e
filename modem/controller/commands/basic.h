// The two basic command tables: the one that is always there, and the additions for data calls.
#pragma once

#include "modem/controller/at/parser.h"

namespace k41::controller {

void set_acu_at_cmds(bool installed);
void set_acu_data_cmds(bool installed);

// For the voice command set, which replaces both tables but keeps most of the first.
AtTable basic_commands();

}  // namespace k41::controller
