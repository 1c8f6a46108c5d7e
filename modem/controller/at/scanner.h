// Scans the parameter that follows a command's name.
#pragma once

#include "modem/controller/at/parser.h"

namespace k41::controller {

// Removes the parameter from the front of `line`. False: it is malformed, out of range or too long.
bool parser_get_parameter(AtParamType type, std::string_view& line, AtParameter& parameter);

}  // namespace k41::controller
