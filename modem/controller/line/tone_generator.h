// The tone generator: paces DTMF dialling, and plays the single digits and tone pairs of the voice commands.
#pragma once

#include <array>

#include "modem/controller/line/country_record.h"
#include "modem/controller/line/kernel.h"

namespace k41::controller {

// The two phase steps of a key, each high byte first. A country script can replace the table.
struct DtmfKey {
    char character = 0;
    std::array<u8, 2> low_step{};
    std::array<u8, 2> high_step{};
};
using DtmfTable = CountedRows<DtmfKey, 17>;
static_assert(sizeof(DtmfTable) == 87);

inline DtmfTable dtmf_keys;

// Restores the built-in table.
void GENT_init();
void GENT_shell(const SysEvent& event);

}  // namespace k41::controller
