// The choice of variant behind the entry points. The slots are written without a lock: like every call of the
// library, these run under the data pump's.
#pragma once

#include "modem/veks/types.h"

// The variant that suits this processor. Those newer than the library get the generic one.
VekLibIndex GetProcessorId();

// Each installs the best complete variant that is no later than the processor's, or than the one named.
bool InitStatic();
bool InitStaticUseCPU(VekLibIndex preferred);

// Fills the slots from one column; false at the first gap in it.
bool SetLib(VekLibIndex lib);

// What InitStatic or InitStaticUseCPU installed last.
VekLibIndex GetLib();
