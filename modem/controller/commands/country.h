// The commands that choose the country, and with it the line parameters.
#pragma once

#include "modem/controller/at/parser.h"

namespace k41::controller {

void plus_GCI_e(const AtParameter& t35_code);
void plus_GCI_q(const AtParameter& query);
void plus_GCI_eq();

// The service commands.
void ast_NC(const AtParameter& record);
void ast_NC_q();
void ast_NP(const AtParameter& method);
void ast_NP_q();
// Sets the country record's hook-flash digits from the stored method, as `*NP` does.
void apply_hook_flash_method();

}  // namespace k41::controller
