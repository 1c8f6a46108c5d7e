// The service commands, which AT*DEBUGON makes available.
#pragma once

namespace k41::controller {

void set_debug_commands(bool installed);

}  // namespace k41::controller
