// The entry points. Each is a stub that jumps through its slot, and start-up fills all the slots from one column of
// the address book. One list makes the slots, the stubs and the book.
#include "modem/veks/core/dispatch.h"

#include <array>
#include <tuple>

#include "modem/veks/variants.h"
#include "modem/veks/veks.h"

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

#define VEKS_PARAMETERS_0(name)
#define VEKS_PARAMETERS_1(name) Parameter<decltype(name), 0> a
#define VEKS_PARAMETERS_2(name) VEKS_PARAMETERS_1(name), Parameter<decltype(name), 1> b
#define VEKS_PARAMETERS_3(name) VEKS_PARAMETERS_2(name), Parameter<decltype(name), 2> c
#define VEKS_PARAMETERS_4(name) VEKS_PARAMETERS_3(name), Parameter<decltype(name), 3> d
#define VEKS_PARAMETERS_5(name) VEKS_PARAMETERS_4(name), Parameter<decltype(name), 4> e
#define VEKS_PARAMETERS_6(name) VEKS_PARAMETERS_5(name), Parameter<decltype(name), 5> f
#define VEKS_PARAMETERS_7(name) VEKS_PARAMETERS_6(name), Parameter<decltype(name), 6> g
#define VEKS_PARAMETERS_8(name) VEKS_PARAMETERS_7(name), Parameter<decltype(name), 7> h

#define VEKS_ARGUMENTS_0
#define VEKS_ARGUMENTS_1 a
#define VEKS_ARGUMENTS_2 a, b
#define VEKS_ARGUMENTS_3 a, b, c
#define VEKS_ARGUMENTS_4 a, b, c, d
#define VEKS_ARGUMENTS_5 a, b, c, d, e
#define VEKS_ARGUMENTS_6 a, b, c, d, e, f
#define VEKS_ARGUMENTS_7 a, b, c, d, e, f, g
#define VEKS_ARGUMENTS_8 a, b, c, d, e, f, g, h
// clang-format on

namespace {

template <class Result, class... Parameters>
std::tuple<Parameters...> parameters_of(Result (*)(Parameters...));
template <class Result, class... Parameters>
Result result_of(Result (*)(Parameters...));

template <class Function, int index>
using Parameter = std::tuple_element_t<index, decltype(parameters_of(std::declval<Function*>()))>;

#define VEKS_SLOT(name, count) constinit decltype(&name) d##name = px_##name;
VEKS_ENTRIES(VEKS_SLOT)

constexpr int column_count = k41::raw(VekLibIndex::reserved) + 1;

// A row of the address book. Slots differ in type, so a row is the function that fills its slot from a column.
using AddressBookEntry = bool (*)(VekLibIndex column);

template <auto& slot, auto... routines>
bool fill_slot(VekLibIndex column) {
    constexpr std::array<std::remove_reference_t<decltype(slot)>, column_count> row{routines...};
    const auto routine = row[k41::raw(column)];
    if (routine) slot = routine;
    return routine != nullptr;
}

#define VEKS_ROW(name, count) fill_slot<d##name, px_##name, m6_##name, a6_##name, w7_##name>,
constexpr AddressBookEntry AddressBook[] = {VEKS_ENTRIES(VEKS_ROW)};

constexpr int sFuncCount = std::size(AddressBook);
static_assert(sFuncCount == 115);

constinit VekLibIndex s_curLib = VekLibIndex::px;

bool is_column(VekLibIndex lib) { return lib >= VekLibIndex::px && lib <= VekLibIndex::reserved; }

}  // namespace

#define VEKS_STUB(name, count) \
    decltype(result_of(name)) name(VEKS_PARAMETERS_##count(px_##name)) { return d##name(VEKS_ARGUMENTS_##count); }
VEKS_ENTRIES(VEKS_STUB)

bool SetLib(VekLibIndex lib) {
    if (!is_column(lib)) return false;
    for (const AddressBookEntry fill : AddressBook) {
        if (!fill(lib)) return false;
    }
    return true;
}

VekLibIndex GetLib() { return s_curLib; }

VekLibIndex GetProcessorId() {
    switch (vekCoreGetCpuType()) {
    case VekCpuTypeCode::family6_pqd: return VekLibIndex::m6;
    case VekCpuTypeCode::family6_hzb: return VekLibIndex::a6;
    case VekCpuTypeCode::family15_hzb2:
    case VekCpuTypeCode::family15_multi_threading: return VekLibIndex::w7;
    case VekCpuTypeCode::family15_hzb3: return VekLibIndex::reserved;
    default: return VekLibIndex::px;
    }
}

// A processor that can run one variant can run all the earlier ones.
bool InitStaticUseCPU(VekLibIndex preferred) {
    if (!is_column(preferred)) return false;
    for (int column = k41::raw(preferred); column >= 0; --column) {
        if (!SetLib(VekLibIndex{column})) continue;
        s_curLib = VekLibIndex{column};
        return true;
    }
    return false;
}

bool InitStatic() { return InitStaticUseCPU(GetProcessorId()); }
bool qawInitVEK() { return InitStatic(); }
