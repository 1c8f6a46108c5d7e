// The basic command table.
#pragma once

#include "modem/controller/at/parser.h"

namespace k41::controller {

void set_acu_at_cmds(bool installed);

// For the voice command set, which replaces the table but keeps most of its rows.
AtTable basic_commands();

}  // namespace k41::controller
