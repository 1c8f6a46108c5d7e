// What the library says about itself: the message of each status code, and its version.
#pragma once

#include "modem/veks/core/variant.h"

const char* vekCoreGetStatusString(VekStatusCode code);

// clang-format off
#define VEKS_SELF_DESCRIPTION(X)                                                           \
    X(const char*, vekGetStatusString, (VekStatusCode code), vekCoreGetStatusString(code)) \
    X(const VekLibVer*, veksGetLibVersion, (), &s_LibVer[k41::raw(v)])

VEKS_SELF_DESCRIPTION(VEKS_DECLARE_RETURNING)
