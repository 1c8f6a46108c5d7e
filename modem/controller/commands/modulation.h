// +MS and +MA: which modulations a call may use, and at which rates.
#pragma once

#include "modem/controller/at/parser.h"

namespace k41::controller {

void plus_MS_e(const AtParameter& parameter);
void plus_MS_q(const AtParameter& query);
void plus_MA_e(const AtParameter& parameter);
void plus_MA_q(const AtParameter& query);
void plus_MA_eq(const AtParameter& query);

void default_modulations();

}  // namespace k41::controller
