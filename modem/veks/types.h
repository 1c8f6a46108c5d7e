// The vocabulary of the signal-processing library: complex elements, status codes and option arguments.
//
// A routine's name gives its element types: 8u, 16s, 32s, 64s are integers, 32f and 64f floating point, and a
// trailing c marks a complex pair. _I works in place; _Sfs takes a scale factor.
#pragma once

#include "modem/common/types.h"

template <class T>
struct VekComplex {
    T re;
    T im;

    friend constexpr bool operator==(const VekComplex&, const VekComplex&) = default;
};

using Vek16sc = VekComplex<i16>;
using Vek32sc = VekComplex<i32>;
using Vek64sc = VekComplex<i64>;
using Vek32fc = VekComplex<float>;
using Vek64fc = VekComplex<double>;

// An error (negative) means that nothing was written; a warning (positive) that the work was done, with some
// elements treated specially. Pointers are checked first, then lengths, then the routine's own arguments.
enum class VekStatusCode : int {
    ok = 0,
    negative_root = 3,
    zero_divisor = 6,
    bad_argument = -5,
    bad_size = -6,
    null_pointer = -8,
    no_memory = -9,
    division_by_zero = -10,
    bad_fft_order = -15,
    bad_fft_flag = -16,
    wrong_context = -17,
    bad_fir_length = -26,
    bad_fir_phase = -28,
    bad_fir_factor = -29,
    bad_sample_phase = -30,
    bad_sample_factor = -31,
    cpu_not_supported = -9998,
};

// An integer result is the exact value times 2^-sf, rounded to nearest with ties to even, then saturated.
// Every int is a valid scale factor.
using VekScaleFactor = int;

enum class VekRoundMode : int { toward_zero = 0, nearest = 1 };

// Which direction of a transform is divided, and by what.
enum class VekFftNormFlag : int { forward_by_n = 1, inverse_by_n = 2, both_by_sqrt_n = 4, none = 8 };

// `none` and `fast` let a short 16-bit FFT run in fixed point; any other value asks for floating point.
enum class VekAlgHint : int { none = 0, fast = 1, accurate = 2 };

// Where a stream stands within a group of `factor` samples: 0 .. factor - 1.
using VekSamplingPhase = int;

// The processor variants: generic, PQD, HZB and HZB2 code. The table has a fifth column, which is empty.
enum class VekLibIndex : int { px = 0, m6 = 1, a6 = 2, w7 = 3, reserved = 4 };

struct VekLibVer {
    i32 versionMajor;
    i32 versionMinor;
    i32 buildMajor;
    i32 buildMinor;
    char cpuTag[4];
    const char* libraryName;
    const char* versionText;
    const char* buildDate;
};

// The point of one 2-D subset that lies nearest to a received point.
struct VekDvBranchPoint {
    u16 metric;     // squared distance / 16
    u16 candidate;  // index into vek_dv_candidate_steps

    friend constexpr bool operator==(const VekDvBranchPoint&, const VekDvBranchPoint&) = default;
};

// The best pair of 2-D points of one 4-D subset.
struct VekDv4DSymbol {
    u8 first;  // the candidates of the two halves
    u8 second;
    i16 metric;

    friend constexpr bool operator==(const VekDv4DSymbol&, const VekDv4DSymbol&) = default;
};

// One entry of the Viterbi path memory: the branch that won, and the state that it left.
struct VekDvPathWord {
    u8 first;
    u8 second;
    u16 old_state;

    friend constexpr bool operator==(const VekDvPathWord&, const VekDvPathWord&) = default;
};

// Where each candidate lies from the reference point, in lattice steps of 256.
inline constexpr Vek16sc vek_dv_candidate_steps[12] = {{0, 0},  {1, 0}, {1, 1}, {0, 1},  {0, 2},  {1, 2},
                                                       {1, -1}, {2, 1}, {2, 0}, {-1, 0}, {-1, 1}, {0, -1}};

// States and contexts are opaque, and belong to the variant that built them.
struct VekFirState;
struct VekFirLmsMrState;
struct VekFftCtx_16s;
struct VekFftCtx_32f;
struct VekDftCtx_16s;
struct VekDftCtx_32f;
