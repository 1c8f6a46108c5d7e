// V.44's parameters: what the Recommendation allows, what fits the 64 KB of dictionary memory, and what is offered.
#pragma once

#include "modem/controller/datapath/link_types.h"

namespace k41::controller {

struct V44ParameterSet {
    u32 capability_method = 0;
    u32 xid_capability = 0;  // 0: the parameters are in the same XID; 1: they follow in a second
    u8 P0 = 0;               // directions
    u16 P1T = 0, P1R = 0;    // codewords
    u8 P2T = 0, P2R = 0;     // longest string
    u16 P3T = 0, P3R = 0;    // history, in characters
};

inline constexpr u32 v44_memory_size = 65536;

// The four areas (node tree, two histories, string collection) take 28 octets for each transmit codeword.
inline constexpr u16 v44_memory_unit = v44_memory_size / 28;
inline constexpr V44ParameterSet v44MaximumParams{
    0, 0, compress_both, v44_memory_unit, 2 * v44_memory_unit, 140, 140, 4 * v44_memory_unit, 8 * v44_memory_unit};
inline constexpr V44ParameterSet v44_factory_params{0, 0, compress_both, 2048, 2048, 140, 140, 8192, 8192};

inline constinit V44ParameterSet v44DefaultParams = v44_factory_params;  // +DS44
inline constinit bool v44CompressionNegotiation = false;                 // hang up unless compression is agreed

inline void ResetV44DefaultParameters() {
    v44DefaultParams = v44_factory_params;
    v44CompressionNegotiation = false;
}

// "Valid" is what a peer may ask for; "supported" is what +DS44 may set.
constexpr bool IsDataCompressionRequestP0Valid(u32 value) { return value <= compress_both; }
constexpr bool IsCompressionNegotiationValid(u32 value) { return value <= 1; }
constexpr bool IsCapabilityMethodValid(u32 value) { return value == 0; }
constexpr bool IsTotalCodewordsValid(u32 value) { return value >= 256 && value <= 65535; }
constexpr bool IsMaxStringLengthValid(u32 value) { return value >= 32 && value <= 255; }
constexpr bool IsMaxCharactersInHistoryValid(u32 value) { return value >= 512 && value <= 65535; }

constexpr bool IsTotalCodewordsP1TSupported(u32 value) {
    return IsTotalCodewordsValid(value) && value <= v44MaximumParams.P1T;
}
constexpr bool IsTotalCodewordsP1RSupported(u32 value) {
    return IsTotalCodewordsValid(value) && value <= v44MaximumParams.P1R;
}
constexpr bool IsMaxCharactersInHistoryP3TSupported(u32 value) {
    return IsMaxCharactersInHistoryValid(value) && value <= v44MaximumParams.P3T;
}
constexpr bool IsMaxCharactersInHistoryP3RSupported(u32 value) {
    return IsMaxCharactersInHistoryValid(value) && value <= v44MaximumParams.P3R;
}

}  // namespace k41::controller
