// The kernels, under their own names.
//
// Those of the arithmetic families (addition to phase) are rows of their headers' kernel lists, and those that give a
// wider result than any routine are in their family's header. The rest take the very arguments of the routine that
// they serve, and since a routine is no more than its checks and its kernel, they are other names for it.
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
VEKS_FROM_PX(ownsSet_32s,              veksSet_32s)
VEKS_FROM_PX(ownsSet_8u,               veksSet_8u)
VEKS_FROM_PX(ownsSet_16u,              veksSet_16s)
VEKS_FROM_PX(ownsSet_64s,              veksSet_64s)
VEKS_FROM_PX(ownsSet_64sc,             veksSet_64sc)

VEKS_FROM_M6(ownveksCnvrt_8s32f,       veksConvert_8s32f)
VEKS_FROM_M6(ownveksCnvrt_8u32f,       veksConvert_8u32f)
VEKS_FROM_M6(ownveksCnvrt_16s32f,      veksConvert_16s32f)
VEKS_FROM_M6(ownveksCnvrt_16u32f,      veksConvert_16u32f)
VEKS_FROM_A6(ownveksCnvrt_32s32f,      veksConvert_32s32f)
VEKS_FROM_W7(ownveksCnvrt_32s64f,      veksConvert_32s64f)
VEKS_FROM_M6(ownveksCnvrt_32f8s_Sfs,   veksConvert_32f8s_Sfs)
VEKS_FROM_M6(ownveksCnvrt_32f8u_Sfs,   veksConvert_32f8u_Sfs)
VEKS_FROM_M6(ownveksCnvrt_32f16s_Sfs,  veksConvert_32f16s_Sfs)
VEKS_FROM_M6(ownveksCnvrt_32f16u_Sfs,  veksConvert_32f16u_Sfs)
VEKS_FROM_M6(ownveksCnvrt_32f32s_Sfs,  veksConvert_32f32s_Sfs)
VEKS_FROM_M6(ownveksCnvrt_64f32s_Sfs,  veksConvert_64f32s_Sfs)
VEKS_FROM_A6(ownveksCnvrt_16f16s_Sfs,  veksConvert_16f16s_Sfs)
VEKS_FROM_A6(ownveksCnvrt_16s16f,      veksConvert_16s16f)
VEKS_FROM_A6(ownveksCnvrt_16f32f,      veksConvert_16f32f)
VEKS_FROM_A6(ownveksCnvrt_32f16f,      veksConvert_32f16f)

VEKS_FROM_M6(ownveksMax_32f,           veksMax_32f)
VEKS_FROM_M6(ownveksMin_32f,           veksMin_32f)
VEKS_FROM_M6(ownveksMax_64f,           veksMax_64f)
VEKS_FROM_M6(ownveksMin_64f,           veksMin_64f)
