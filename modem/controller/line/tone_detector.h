// The call-progress tone detector. The pump filters the line in up to three channels and says which of them have
// energy; this module loads the filters, times the on and off segments, and matches them against the country's tones.
#pragma once

#include <array>

#include "modem/controller/line/country_record.h"
#include "modem/controller/line/kernel.h"

namespace k41::controller {

// The parameter of DettRequest::enable and ::disable; unused places are ToneId::none.
using ToneList = std::array<ToneId, 12>;

void DETT_init();
void DETT_shell(const SysEvent& event);

}  // namespace k41::controller
