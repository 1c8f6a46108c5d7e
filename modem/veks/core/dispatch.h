// The choice of variant behind the entry points. The slots are written without a lock: like every call of the
// library, these run under the data pump's.
#pragma once

#include "modem/veks/types.h"

// The variant that suits this processor. Those newer than the library get the generic one.
VekLibIndex GetProcessorId();

// Each installs the best complete variant that is no later than the processor's, or than the one named.
bool InitStatic();
bool InitStaticUseCPU(VekLibIndex preferred);

// Fills the slots from one column; false at the first gap in it.
bool SetLib(VekLibIndex lib);

// What InitStatic or InitStaticUseCPU installed last.
VekLibIndex GetLib();

// clang-format off
// Each entry with the number of its arguments.
#define VEKS_ENTRIES(X) \
    X(vekGetStatusString, 1) X(veksGetLibVersion, 0) X(veksMalloc_8u, 1) X(veksMalloc_16s, 1) X(veksFree, 1)          \
    X(veksCopy_8u, 3) X(veksCopy_16s, 3) X(veksCopy_16sc, 3) X(veksZero_8u, 2) X(veksZero_16s, 2)                     \
    X(veksSet_32s, 3) X(veksFlip_16u, 3) X(veksConvert_16s32s, 3) X(veksConvert_32s16s, 3)                            \
    X(veksALawToLin_8u16s, 3) X(veksMuLawToLin_8u16s, 3) X(veksLinToALaw_16s8u, 3) X(veksLinToMuLaw_16s8u, 3)         \
    X(veksAdd_16s_ISfs, 4) X(veksAdd_32s_ISfs, 4) X(veksSub_16s, 4) X(veksSub_16s_I, 3) X(veksSub_16s_ISfs, 4)        \
    X(veksSubC_16s_I, 3) X(veksMul_16s_ISfs, 4) X(veksMul_16sc_ISfs, 4) X(veksMul_32s_Sfs, 5) X(veksMulC_16s_I, 3)    \
    X(veksMulC_16s_ISfs, 4) X(veksMulC_16s_Sfs, 5) X(veksMulC_32s_ISfs, 4) X(veksDivC_16s_ISfs, 4)                    \
    X(veksSqrt_16s_ISfs, 3) X(veksAbs_16s_I, 2) X(veksPhase_16sc_Sfs, 4) X(veksSum_16s32s_Sfs, 4)                     \
    X(veksMean_16s_Sfs, 4) X(veksMax_16s, 3) X(veksMin_16s, 3) X(veksMaxIndx_16s, 4) X(veksMinIndx_16s, 4)            \
    X(veksNorm_Inf_16s32s_Sfs, 4) X(veksNorm_L1_16s32s_Sfs, 4) X(veksNorm_L2_16s32s_Sfs, 4)                           \
    X(veksNormDiff_L1_16s32s_Sfs, 5) X(veksFindNearestOne_16u, 5) X(veksFindNearest_16u, 6)                           \
    X(veksDotProd_16s_Sfs, 5) X(veksDotProd_16s32s_Sfs, 5) X(veksDotProd_16s16sc32sc_Sfs, 5)                          \
    X(veksDotProd_32s_Sfs, 5) X(veksDotProd_16s32s32s_Sfs, 5) X(veksFFTInitAlloc_C_16sc, 4)                           \
    X(veksFFTFree_C_16sc, 1) X(veksFFTGetBufSize_C_16sc, 2) X(veksFFTFwd_CToC_16sc_Sfs, 5)                            \
    X(veksFFTInitAlloc_R_16s, 4) X(veksFFTFree_R_16s, 1) X(veksFFTGetBufSize_R_16s, 2)                                \
    X(veksFFTFwd_RToCCS_16s_Sfs, 5) X(veksDFTInitAlloc_C_16sc, 4) X(veksDFTFree_C_16sc, 1)                            \
    X(veksDFTGetBufSize_C_16sc, 2) X(veksDFTFwd_CToC_16sc_Sfs, 5) X(veksDFTInv_CToC_16sc_Sfs, 5)                      \
    X(veksFIRGetStateSize32s_16s, 2) X(veksFIRInit32s_16s, 6) X(veksFIRInitAlloc32s_16s, 5)                           \
    X(veksFIRFree32s_16s, 1) X(veksFIRGetDlyLine32s_16s, 2) X(veksFIRSetDlyLine32s_16s, 2)                            \
    X(veksFIROne32s_16s_Sfs, 4) X(veksFIR32s_16s_Sfs, 5) X(veksFIR32s_16s_ISfs, 4)                                    \
    X(veksFIRGetStateSize32sc_16sc, 2) X(veksFIRInit32sc_16sc, 6) X(veksFIRInitAlloc32sc_16sc, 5)                     \
    X(veksFIRFree32sc_16sc, 1) X(veksFIRGetDlyLine32sc_16sc, 2) X(veksFIR32sc_16sc_Sfs, 5)                            \
    X(veksFIR32sc_16sc_ISfs, 4) X(veksFIRLMSMRInitAlloc32s_16s, 8) X(veksFIRLMSMRFree32s_16s, 1)                      \
    X(veksFIRLMSMRSetTaps32s_16s, 2) X(veksFIRLMSMRGetTaps32s_16s, 2) X(veksFIRLMSMRGetTapsPointer32s_16s, 2)         \
    X(veksFIRLMSMRSetDlyLine32s_16s, 3) X(veksFIRLMSMRGetDlyLine32s_16s, 3) X(veksFIRLMSMRGetDlyVal32s_16s, 3)        \
    X(veksFIRLMSMRSetMu32s_16s, 2) X(veksFIRLMSMRPutVal32s_16s, 2) X(veksFIRLMSMROne32s_16s, 2)                       \
    X(veksFIRLMSMROneVal32s_16s, 3) X(veksFIRLMSMRUpdateTaps32s_16s, 2) X(veksFIRLMSMRInitAlloc32sc_16sc, 8)          \
    X(veksFIRLMSMRFree32sc_16sc, 1) X(veksFIRLMSMRSetTaps32sc_16sc, 2) X(veksFIRLMSMRGetTaps32sc_16sc, 2)             \
    X(veksFIRLMSMRGetTapsPointer32sc_16sc, 2) X(veksFIRLMSMRSetDlyLine32sc_16sc, 3)                                   \
    X(veksFIRLMSMRGetDlyLine32sc_16sc, 3) X(veksFIRLMSMRGetDlyVal32sc_16sc, 3) X(veksFIRLMSMRSetMu32sc_16sc, 2)       \
    X(veksFIRLMSMRPutVal32sc_16sc, 2) X(veksFIRLMSMROne32sc_16sc, 2) X(veksFIRLMSMROneVal32sc_16sc, 3)                \
    X(veksFIRLMSMRUpdateTaps32sc_16sc, 2) X(veksWinHann_16s, 3) X(veksWinHann_16s_I, 2) X(veksWinHamming_16s, 3)      \
    X(veksSampleUp_16s, 6) X(veksSampleDown_16s, 6) X(veksGetVarPointDV_16sc, 5)                                      \
    X(veksBuildSymblTableDV4D_16sc, 4) X(veksCalcStatesDV_16sc, 7)
