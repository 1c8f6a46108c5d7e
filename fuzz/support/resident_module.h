// Whole modems for fuzzers. A module that was loaded anew for each input would hide its coverage, so a copy stays in
// memory and has its variables put back instead.
#pragma once

#include "tests/support/call.h"

namespace fuzz {

// Options for a modem that runs on resident copy 0 or 1, as it was when just loaded.
test::ModemOptions fresh_module(int copy = 0);

// Whatever was done to it, a modem must be itself again once its port has been closed and its settings forgotten.
void expect_recovery(test::Terminal& terminal);

}  // namespace fuzz
