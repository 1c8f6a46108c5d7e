// The kernels, under their own names.
//
// Each family's kernels are rows of its header's kernel list (see core/named_kernels.h), and those that give a wider
// result than any routine are in their family's header. Copy and zero alone have nothing to add to their routines'
// checks, so their kernels are other names for the routines.
#pragma once

#include "modem/veks/arith/abs.h"
#include "modem/veks/arith/divide.h"
#include "modem/veks/arith/kernels.h"
#include "modem/veks/arith/phase.h"
#include "modem/veks/arith/square_root.h"
#include "modem/veks/variants.h"

// clang-format off
#define VEKS_IN(variant, kernel, routine) inline constexpr auto& variant##_##kernel = variant##_##routine;
#define VEKS_FROM_W7(kernel, routine) VEKS_IN(w7, kernel, routine)
#define VEKS_FROM_A6(kernel, routine) VEKS_IN(a6, kernel, routine) VEKS_FROM_W7(kernel, routine)
#define VEKS_FROM_M6(kernel, routine) VEKS_IN(m6, kernel, routine) VEKS_FROM_A6(kernel, routine)
#define VEKS_FROM_PX(kernel, routine) VEKS_IN(px, kernel, routine) VEKS_FROM_M6(kernel, routine)

VEKS_FROM_PX(ownsCopy_8u,              veksCopy_8u)
VEKS_FROM_PX(ownsZero_8u,              veksZero_8u)

