// The kernels, under their own names.
//
// Those of addition, subtraction and multiplication are rows of arith/kernels.h, and those that give a wider result
// than any routine are in their family's header. The rest take the very arguments of the routine that they serve, and
// since a routine is no more than its checks and its kernel, they are other names for it. Where a kernel is to say
// that it met a zero divisor or a negative number, its status does.
#pragma once

#include "modem/veks/arith/kernels.h"
#include "modem/veks/variants.h"

// clang-format off
#define VEKS_IN(variant, kernel, routine) inline constexpr auto& variant##_##kernel = variant##_##routine;
#define VEKS_FROM_W7(kernel, routine) VEKS_IN(w7, kernel, routine)
#define VEKS_FROM_A6(kernel, routine) VEKS_IN(a6, kernel, routine) VEKS_FROM_W7(kernel, routine)
#define VEKS_FROM_M6(kernel, routine) VEKS_IN(m6, kernel, routine) VEKS_FROM_A6(kernel, routine)
#define VEKS_FROM_PX(kernel, routine) VEKS_IN(px, kernel, routine) VEKS_FROM_M6(kernel, routine)

VEKS_FROM_PX(ownsCopy_8u,              veksCopy_8u)
VEKS_FROM_PX(ownsZero_8u,              veksZero_8u)

// The complex lanes are safe for a constant part of -32768, so the kernels for that case are the ordinary ones.
VEKS_FROM_M6(ownsMulC_16sc_I_Ovf,       ownsMulC_16sc_I)
VEKS_FROM_M6(ownsMulC_16sc_I_1OvfSfs,   ownsMulC_16sc_I_1Sfs)
VEKS_FROM_M6(ownsMulC_16sc_I_PosOvfSfs, ownsMulC_16sc_I_PosSfs)
VEKS_FROM_M6(ownsMulC_16sc_I_NegOvfSfs, ownsMulC_16sc_I_NegSfs)
VEKS_FROM_M6(ownsMulC_16sc_I_BoundOvf,  ownsMulC_16sc_I_Bound)
VEKS_FROM_W7(ownsMul_32s_Sfs,           veksMul_32s_Sfs)
VEKS_FROM_W7(ownsMul_32s_I_Sfs,         veksMul_32s_ISfs)
VEKS_FROM_A6(ownsMulC_32f16s_Sfs,       veksMulC_32f16s_Sfs)
VEKS_FROM_A6(ownsMulC_Low_32f16s,       veksMulC_Low_32f16s)

VEKS_FROM_M6(ownveksAbs_16s,           veksAbs_16s)
VEKS_FROM_W7(ownveksAbs_32s,           veksAbs_32s)
VEKS_FROM_M6(ownveksAbs_32f,           veksAbs_32f)
VEKS_FROM_M6(ownveksAbs_64f,           veksAbs_64f)
VEKS_FROM_M6(ownveksAbs_64f_I,         veksAbs_64f_I)

VEKS_FROM_W7(ownveksDiv_8u,            veksDiv_8u_Sfs)
VEKS_FROM_W7(ownveksDiv_16s,           veksDiv_16s_Sfs)
VEKS_FROM_W7(ownveksDiv_16sc,          veksDiv_16sc_Sfs)
VEKS_FROM_W7(ownveksDiv_32s,           veksDiv_32s_Sfs)
VEKS_FROM_W7(ownveksDivC_8u,           veksDivC_8u_Sfs)
VEKS_FROM_W7(ownveksDivC_16s,          veksDivC_16s_Sfs)
VEKS_FROM_W7(ownveksDivC_16sc,         veksDivC_16sc_Sfs)
VEKS_FROM_W7(ownveksDivCRev_16u,       veksDivCRev_16u)
VEKS_FROM_A6(ownveksDiv_32f,           veksDiv_32f)
VEKS_FROM_A6(ownveksDiv_32fc,          veksDiv_32fc)
VEKS_FROM_W7(ownveksDiv_64f,           veksDiv_64f)
VEKS_FROM_W7(ownveksDiv_64fc,          veksDiv_64fc)

VEKS_FROM_PX(ownveksSqrt_8u,           veksSqrt_8u_Sfs)
VEKS_FROM_PX(ownveksSqrt_16u,          veksSqrt_16u_Sfs)
VEKS_FROM_M6(ownveksSqrt_16s,          veksSqrt_16s_Sfs)
VEKS_FROM_M6(ownveksSqrt_16s_I,        veksSqrt_16s_ISfs)
VEKS_FROM_M6(ownveksSqrt_16sc,         veksSqrt_16sc_Sfs)
VEKS_FROM_M6(ownveksSqrt_16sc_I,       veksSqrt_16sc_ISfs)
VEKS_FROM_M6(ownveksSqrt_64s,          veksSqrt_64s_Sfs)
VEKS_FROM_M6(ownveksSqrt_32f,          veksSqrt_32f)
VEKS_FROM_M6(ownveksSqrt_32f_I,        veksSqrt_32f_I)
VEKS_FROM_A6(ownveksSqrt_64f,          veksSqrt_64f)
VEKS_FROM_M6(ownveksSqrt_32fc,         veksSqrt_32fc)
VEKS_FROM_M6(ownveksSqrt_32fc_I,       veksSqrt_32fc_I)
VEKS_FROM_W7(ownveksSqrt_64fc,         veksSqrt_64fc)

VEKS_FROM_A6(Pase_32f_A6,              veksPhase_32f)
VEKS_FROM_A6(Pase_32fc_A6,             veksPhase_32fc)
VEKS_FROM_A6(Pase_16s32f_A6,           veksPhase_16s32f)
VEKS_FROM_A6(Pase_16sc32f_A6,          veksPhase_16sc32f)
VEKS_FROM_W7(Phase_64f_W7,             veksPhase_64f)
VEKS_FROM_W7(Phase_64fc_W7,            veksPhase_64fc)
