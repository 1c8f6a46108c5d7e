// AT*TT: steady signals on the line, for measuring levels.
#pragma once

#include "modem/controller/at/parser.h"

namespace k41::controller {

void splat_TT(const AtParameter& code);  // until a key is pressed
void splat_TT_question();

}  // namespace k41::controller
