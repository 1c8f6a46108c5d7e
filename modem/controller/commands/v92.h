// The V.92 commands (+P...) and the hook flash that switches between a held call and a waiting one.
#pragma once

#include "modem/common/types.h"

namespace k41::controller {

void set_v92_at_cmds();
void init_v92_at_cmds();

void report_plus_PMHR_status(u8 timeout_code);
void hookflash();  // yields until the flash is over

}  // namespace k41::controller
