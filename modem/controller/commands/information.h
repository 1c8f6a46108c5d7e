// What the modem says about itself and its settings.
#pragma once

#include "modem/controller/at/parser.h"

namespace k41::controller {

void at_I(const AtParameter& item);
void and_V(const AtParameter& profile);

void plus_GMI();
void plus_GMM();
void plus_GMR();

}  // namespace k41::controller
