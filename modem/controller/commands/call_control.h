// The commands that start, resume and end calls and tests.
#pragma once

#include "modem/controller/at/parser.h"

namespace k41::controller {

void at_A();
void at_D(const AtParameter& dial_string);
void at_H(const AtParameter& parameter);
void at_O(const AtParameter& parameter);
void at_Z(const AtParameter& profile);
void at_comma();
void and_T(const AtParameter& test);

enum class LoopRole : u8 { originating, answering };
void acu_start_ALB_test(LoopTest test, LoopRole role);

enum class DialVerdict : u8 { allowed, refused, no_pulse_dialling, no_tone_dialling, malformed };

// Checks the stored number that a dial string names, and whether the country allows its dialling method.
DialVerdict ATDcheckforS(std::string_view dial_string);

}  // namespace k41::controller
