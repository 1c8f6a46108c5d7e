// The commands of service class 2 (TIA/EIA SP-2388) and class 2.0 (T.32).
#pragma once

#include "modem/controller/at/parser.h"

namespace k41::controller {

AtTable class2_commands();
AtTable class2_0_commands();

}  // namespace k41::controller
