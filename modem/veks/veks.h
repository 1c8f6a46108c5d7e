// The signal-processing library as the data pump sees it: 115 entry points, each of which jumps to the routine of
// the installed processor variant. Until qawInitVEK() has run, that is the generic variant.
//
// Lengths count elements. A destination may be the very array that a source is, but may not overlap it otherwise.
#pragma once

#include "modem/veks/types.h"

// clang-format off

// ---- Start-up and memory ---------------------------------------------------------------------------------------------

// Installs the variant that suits this processor.
bool qawInitVEK();

const char*      vekGetStatusString(VekStatusCode code);
const VekLibVer* veksGetLibVersion();

// Uninitialised blocks on a 32-byte boundary; null when len <= 0 or memory has run out.
u8*  veksMalloc_8u(int len);
i16* veksMalloc_16s(int len);
void veksFree(void* block);

VekStatusCode veksCopy_8u(const u8* src, u8* dst, int len);
VekStatusCode veksCopy_16s(const i16* src, i16* dst, int len);
VekStatusCode veksCopy_16sc(const Vek16sc* src, Vek16sc* dst, int len);
VekStatusCode veksZero_8u(u8* dst, int len);
VekStatusCode veksZero_16s(i16* dst, int len);
VekStatusCode veksSet_32s(i32 val, i32* dst, int len);
VekStatusCode veksFlip_16u(const u16* src, u16* dst, int len);

// ---- Conversions and G.711 -------------------------------------------------------------------------------------------

VekStatusCode veksConvert_16s32s(const i16* src, i32* dst, int len);
VekStatusCode veksConvert_32s16s(const i32* src, i16* dst, int len);
VekStatusCode veksALawToLin_8u16s(const u8* src, i16* dst, int len);
VekStatusCode veksMuLawToLin_8u16s(const u8* src, i16* dst, int len);
VekStatusCode veksLinToALaw_16s8u(const i16* src, u8* dst, int len);
VekStatusCode veksLinToMuLaw_16s8u(const i16* src, u8* dst, int len);

// ---- Element-wise arithmetic, saturating -----------------------------------------------------------------------------

VekStatusCode veksAdd_16s_ISfs(const i16* src, i16* src_dst, int len, VekScaleFactor sf);
VekStatusCode veksAdd_32s_ISfs(const i32* src, i32* src_dst, int len, VekScaleFactor sf);

// The first operand is taken from the second: src_dst - src, src2 - src1, src_dst - val.
VekStatusCode veksSub_16s(const i16* src1, const i16* src2, i16* dst, int len);
VekStatusCode veksSub_16s_I(const i16* src, i16* src_dst, int len);
VekStatusCode veksSub_16s_ISfs(const i16* src, i16* src_dst, int len, VekScaleFactor sf);
VekStatusCode veksSubC_16s_I(i16 val, i16* src_dst, int len);

VekStatusCode veksMul_16s_ISfs(const i16* src, i16* src_dst, int len, VekScaleFactor sf);
VekStatusCode veksMul_16sc_ISfs(const Vek16sc* src, Vek16sc* src_dst, int len, VekScaleFactor sf);
VekStatusCode veksMul_32s_Sfs(const i32* src1, const i32* src2, i32* dst, int len, VekScaleFactor sf);
VekStatusCode veksMulC_16s_I(i16 val, i16* src_dst, int len);
VekStatusCode veksMulC_16s_ISfs(i16 val, i16* src_dst, int len, VekScaleFactor sf);
VekStatusCode veksMulC_16s_Sfs(const i16* src, i16 val, i16* dst, int len, VekScaleFactor sf);
VekStatusCode veksMulC_32s_ISfs(i32 val, i32* src_dst, int len, VekScaleFactor sf);

VekStatusCode veksDivC_16s_ISfs(i16 val, i16* src_dst, int len, VekScaleFactor sf);
VekStatusCode veksSqrt_16s_ISfs(i16* src_dst, int len, VekScaleFactor sf);
VekStatusCode veksAbs_16s_I(i16* src_dst, int len);

// The angle in radians times 2^-sf.
VekStatusCode veksPhase_16sc_Sfs(const Vek16sc* src, i16* dst, int len, VekScaleFactor sf);

// ---- Statistics and search -------------------------------------------------------------------------------------------

VekStatusCode veksSum_16s32s_Sfs(const i16* src, int len, i32* sum, VekScaleFactor sf);
VekStatusCode veksMean_16s_Sfs(const i16* src, int len, i16* mean, VekScaleFactor sf);
VekStatusCode veksMax_16s(const i16* src, int len, i16* max);
VekStatusCode veksMin_16s(const i16* src, int len, i16* min);
VekStatusCode veksMaxIndx_16s(const i16* src, int len, i16* max, int* first_index);
VekStatusCode veksMinIndx_16s(const i16* src, int len, i16* min, int* first_index);

// Norms are truncated, not rounded.
VekStatusCode veksNorm_Inf_16s32s_Sfs(const i16* src, int len, i32* norm, VekScaleFactor sf);
VekStatusCode veksNorm_L1_16s32s_Sfs(const i16* src, int len, i32* norm, VekScaleFactor sf);
VekStatusCode veksNorm_L2_16s32s_Sfs(const i16* src, int len, i32* norm, VekScaleFactor sf);
VekStatusCode veksNormDiff_L1_16s32s_Sfs(const i16* src1, const i16* src2, int len, i32* norm, VekScaleFactor sf);

// The table ascends; half way between two entries, the lower one is taken.
VekStatusCode veksFindNearestOne_16u(u16 val, u16* entry, int* index, const u16* table, int table_len);
VekStatusCode veksFindNearest_16u(const u16* src, u16* entries, int* indices, int len, const u16* table, int table_len);

VekStatusCode veksDotProd_16s_Sfs(const i16* src1, const i16* src2, int len, i16* dot, VekScaleFactor sf);
VekStatusCode veksDotProd_16s32s_Sfs(const i16* src1, const i16* src2, int len, i32* dot, VekScaleFactor sf);
VekStatusCode veksDotProd_16s16sc32sc_Sfs(const i16* src1, const Vek16sc* src2, int len, Vek32sc* dot,
                                          VekScaleFactor sf);
VekStatusCode veksDotProd_32s_Sfs(const i32* src1, const i32* src2, int len, i32* dot, VekScaleFactor sf);
VekStatusCode veksDotProd_16s32s32s_Sfs(const i16* src1, const i32* src2, int len, i32* dot, VekScaleFactor sf);

// ---- Transforms ------------------------------------------------------------------------------------------------------
// `buffer` holds GetBufSize bytes at any alignment; with null, each call allocates its own.

VekStatusCode veksFFTInitAlloc_C_16sc(VekFftCtx_16s** ctx, int order, VekFftNormFlag flag, VekAlgHint hint);
VekStatusCode veksFFTFree_C_16sc(VekFftCtx_16s* ctx);
VekStatusCode veksFFTGetBufSize_C_16sc(const VekFftCtx_16s* ctx, int* size);
VekStatusCode veksFFTFwd_CToC_16sc_Sfs(const Vek16sc* src, Vek16sc* dst, const VekFftCtx_16s* ctx, VekScaleFactor sf,
                                       u8* buffer);

// N real samples give N + 2 values: bins 0 .. N/2, each as (re, im).
VekStatusCode veksFFTInitAlloc_R_16s(VekFftCtx_16s** ctx, int order, VekFftNormFlag flag, VekAlgHint hint);
VekStatusCode veksFFTFree_R_16s(VekFftCtx_16s* ctx);
VekStatusCode veksFFTGetBufSize_R_16s(const VekFftCtx_16s* ctx, int* size);
VekStatusCode veksFFTFwd_RToCCS_16s_Sfs(const i16* src, i16* dst, const VekFftCtx_16s* ctx, VekScaleFactor sf,
                                        u8* buffer);

VekStatusCode veksDFTInitAlloc_C_16sc(VekDftCtx_16s** ctx, int len, VekFftNormFlag flag, VekAlgHint hint);
VekStatusCode veksDFTFree_C_16sc(VekDftCtx_16s* ctx);
VekStatusCode veksDFTGetBufSize_C_16sc(const VekDftCtx_16s* ctx, int* size);
VekStatusCode veksDFTFwd_CToC_16sc_Sfs(const Vek16sc* src, Vek16sc* dst, const VekDftCtx_16s* ctx, VekScaleFactor sf,
                                       u8* buffer);
VekStatusCode veksDFTInv_CToC_16sc_Sfs(const Vek16sc* src, Vek16sc* dst, const VekDftCtx_16s* ctx, VekScaleFactor sf,
                                       u8* buffer);

// ---- FIR filters -----------------------------------------------------------------------------------------------------
// y = sum of taps[j] * x[now - j] * 2^(taps_exponent - sf). The taps are cut down to 16 bits and the sum wraps at 32.
// A delay line is given and returned newest first; null means silence.

VekStatusCode veksFIRGetStateSize32s_16s(int taps_len, int* size);
VekStatusCode veksFIRInit32s_16s(VekFirState** state, const i32* taps, int taps_len, int taps_exponent,
                                 const i16* delay_line, u8* buffer);
VekStatusCode veksFIRInitAlloc32s_16s(VekFirState** state, const i32* taps, int taps_len, int taps_exponent,
                                      const i16* delay_line);
VekStatusCode veksFIRFree32s_16s(VekFirState* state);
VekStatusCode veksFIRGetDlyLine32s_16s(const VekFirState* state, i16* delay_line);
VekStatusCode veksFIRSetDlyLine32s_16s(VekFirState* state, const i16* delay_line);
VekStatusCode veksFIROne32s_16s_Sfs(i16 sample, i16* dst, VekFirState* state, VekScaleFactor sf);
VekStatusCode veksFIR32s_16s_Sfs(const i16* src, i16* dst, int len, VekFirState* state, VekScaleFactor sf);
VekStatusCode veksFIR32s_16s_ISfs(i16* src_dst, int len, VekFirState* state, VekScaleFactor sf);

VekStatusCode veksFIRGetStateSize32sc_16sc(int taps_len, int* size);
VekStatusCode veksFIRInit32sc_16sc(VekFirState** state, const Vek32sc* taps, int taps_len, int taps_exponent,
                                   const Vek16sc* delay_line, u8* buffer);
VekStatusCode veksFIRInitAlloc32sc_16sc(VekFirState** state, const Vek32sc* taps, int taps_len, int taps_exponent,
                                        const Vek16sc* delay_line);
VekStatusCode veksFIRFree32sc_16sc(VekFirState* state);
VekStatusCode veksFIRGetDlyLine32sc_16sc(const VekFirState* state, Vek16sc* delay_line);
VekStatusCode veksFIR32sc_16sc_Sfs(const Vek16sc* src, Vek16sc* dst, int len, VekFirState* state, VekScaleFactor sf);
VekStatusCode veksFIR32sc_16sc_ISfs(Vek16sc* src_dst, int len, VekFirState* state, VekScaleFactor sf);

// ---- Adaptive (LMS) filters ------------------------------------------------------------------------------------------
// One:        y = sum of (taps[j] >> 16) * x[now - j * up_factor], wrapping at 32 bits.
// UpdateTaps: taps[j] += ((error * mu + 2^14) >> 15) * conj(x[now - adaptation_delay - j * up_factor]), wrapping too.
// The delay line is a ring of adaptation_delay + taps_len * up_factor samples, passed in storage order; its index
// names the oldest. Null taps or a null line mean zeros. GetTapsPointer shows the state's own taps, which are reversed.

VekStatusCode veksFIRLMSMRInitAlloc32s_16s(VekFirLmsMrState** state, const i32* taps, int taps_len,
                                           const i16* delay_line, int index, int up_factor, int adaptation_delay,
                                           int mu);
VekStatusCode veksFIRLMSMRFree32s_16s(VekFirLmsMrState* state);
VekStatusCode veksFIRLMSMRSetTaps32s_16s(VekFirLmsMrState* state, const i32* taps);
VekStatusCode veksFIRLMSMRGetTaps32s_16s(const VekFirLmsMrState* state, i32* taps);
VekStatusCode veksFIRLMSMRGetTapsPointer32s_16s(VekFirLmsMrState* state, i32** taps);
VekStatusCode veksFIRLMSMRSetDlyLine32s_16s(VekFirLmsMrState* state, const i16* delay_line, int index);
VekStatusCode veksFIRLMSMRGetDlyLine32s_16s(const VekFirLmsMrState* state, i16* delay_line, int* index);
VekStatusCode veksFIRLMSMRGetDlyVal32s_16s(const VekFirLmsMrState* state, i16* sample, int index);
VekStatusCode veksFIRLMSMRSetMu32s_16s(VekFirLmsMrState* state, int mu);
VekStatusCode veksFIRLMSMRPutVal32s_16s(i16 sample, VekFirLmsMrState* state);
VekStatusCode veksFIRLMSMROne32s_16s(i32* dst, const VekFirLmsMrState* state);
VekStatusCode veksFIRLMSMROneVal32s_16s(i16 sample, i32* dst, VekFirLmsMrState* state);
VekStatusCode veksFIRLMSMRUpdateTaps32s_16s(i32 error, VekFirLmsMrState* state);

VekStatusCode veksFIRLMSMRInitAlloc32sc_16sc(VekFirLmsMrState** state, const Vek32sc* taps, int taps_len,
                                             const Vek16sc* delay_line, int index, int up_factor, int adaptation_delay,
                                             int mu);
VekStatusCode veksFIRLMSMRFree32sc_16sc(VekFirLmsMrState* state);
VekStatusCode veksFIRLMSMRSetTaps32sc_16sc(VekFirLmsMrState* state, const Vek32sc* taps);
VekStatusCode veksFIRLMSMRGetTaps32sc_16sc(const VekFirLmsMrState* state, Vek32sc* taps);
VekStatusCode veksFIRLMSMRGetTapsPointer32sc_16sc(VekFirLmsMrState* state, Vek32sc** taps);
VekStatusCode veksFIRLMSMRSetDlyLine32sc_16sc(VekFirLmsMrState* state, const Vek16sc* delay_line, int index);
VekStatusCode veksFIRLMSMRGetDlyLine32sc_16sc(const VekFirLmsMrState* state, Vek16sc* delay_line, int* index);
VekStatusCode veksFIRLMSMRGetDlyVal32sc_16sc(const VekFirLmsMrState* state, Vek16sc* sample, int index);
VekStatusCode veksFIRLMSMRSetMu32sc_16sc(VekFirLmsMrState* state, int mu);
VekStatusCode veksFIRLMSMRPutVal32sc_16sc(Vek16sc sample, VekFirLmsMrState* state);
VekStatusCode veksFIRLMSMROne32sc_16sc(Vek32sc* dst, const VekFirLmsMrState* state);
VekStatusCode veksFIRLMSMROneVal32sc_16sc(Vek16sc sample, Vek32sc* dst, VekFirLmsMrState* state);
VekStatusCode veksFIRLMSMRUpdateTaps32sc_16sc(Vek32sc error, VekFirLmsMrState* state);

// ---- Windows and sample-rate steps -----------------------------------------------------------------------------------

VekStatusCode veksWinHann_16s(const i16* src, i16* dst, int len);
VekStatusCode veksWinHann_16s_I(i16* src_dst, int len);
VekStatusCode veksWinHamming_16s(const i16* src, i16* dst, int len);

// Up puts each sample at `phase` among factor - 1 zeros; Down keeps every factor-th and carries the phase on.
VekStatusCode veksSampleUp_16s(const i16* src, int src_len, i16* dst, int* dst_len, int factor,
                               VekSamplingPhase* phase);
VekStatusCode veksSampleDown_16s(const i16* src, int src_len, i16* dst, int* dst_len, int factor,
                                 VekSamplingPhase* phase);

// ---- Viterbi decoding of the four-dimensional V.34 codes (16, 32 or 64 states) ---------------------------------------

// For one received 2-D point: the lattice point at its lower left, and the nearest point of each subset (4 slots for
// 16 states, else 8). `labels` gives the subsets of a 4 x 4 tile of the lattice, row by row.
VekStatusCode veksGetVarPointDV_16sc(const Vek16sc* point, Vek16sc* reference, VekDvBranchPoint* slots,
                                     const u8* labels, int states);

// From 16 slots (8 for each half of the symbol): the best point of each of the states / 2 4-D subsets.
VekStatusCode veksBuildSymblTableDV4D_16sc(const VekDvBranchPoint* slots, VekDv4DSymbol* symbols, int states,
                                           int index_mask);

// Add, compare, select. Branch k of state i carries symbols[2k + (i & 1)] to next_state[i * states / 4 + k].
// The caller fills new_metrics with 0xFFFF first; the winners go to path_memory[present_index + new state].
VekStatusCode veksCalcStatesDV_16sc(const u16* metrics, const u8* next_state, u16* new_metrics,
                                    const VekDv4DSymbol* symbols, VekDvPathWord* path_memory, int states,
                                    int present_index);

// clang-format on
