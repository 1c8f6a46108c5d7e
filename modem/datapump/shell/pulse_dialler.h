// Times dial pulses to the millisecond, finer than the block pass could, in a kernel work item.
#pragma once

#include "modem/common/types.h"

namespace k41 {
struct AFEContext;
}

namespace k41::pump {

struct PrecDialer;

PrecDialer* CreatePrecDialer(AFEContext& afe);  // null when there is no memory
void SetupPrecDialer(PrecDialer& dialer, int pulses, int breakMs, int makeMs);
void DeletePrecDialer(PrecDialer* dialer);
void Precdialer_Task();

}  // namespace k41::pump
