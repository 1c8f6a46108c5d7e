// +FCLASS, adaptive answer, and the identification commands of fax programs.
#pragma once

namespace k41::controller {

void acu_set_acu_fax_commands();

// The commands of the current fax class; in class 0, those of all three.
void install_class_commands();

}  // namespace k41::controller
