// The DAA module: takes the line and gives it back, dials by pulses and flashes the hook, with the relay patterns and
// times of the country's row for this kind of line interface.
#pragma once

#include "modem/controller/line/country_record.h"
#include "modem/controller/line/kernel.h"

namespace k41::controller {

// The row to use; becomes `none` when the country has no such row.
inline DaaType daa_type = DaaType::none;

// The type that the country asks for, where the line interface leaves the choice.
inline DaaType country_daa_type() { return wwh.flags.alternate_daa ? DaaType::alternate : DaaType::standard; }

// Null when there is none.
const DaaRow* selected_daa_row();

void DAA_shell(const SysEvent& event);

}  // namespace k41::controller
