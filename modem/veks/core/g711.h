// ITU-T G.711 companding. Codes are the octets as they travel; as floats, linear samples have a full scale of 1.0.
#pragma once

#include "modem/veks/core/variant.h"

// clang-format off
#define VEKS_COMPANDER(X, name, From, To, rule) \
    X(name, (const From* src, To* dst, int len), translate<rule>(src, dst, len))

#define VEKS_G711(X)                                                       \
    VEKS_COMPANDER(X, veksALawToLin_8u16s,  u8,    i16,   from_a_law)      \
    VEKS_COMPANDER(X, veksMuLawToLin_8u16s, u8,    i16,   from_mu_law)     \
    VEKS_COMPANDER(X, veksLinToALaw_16s8u,  i16,   u8,    to_a_law)        \
    VEKS_COMPANDER(X, veksLinToMuLaw_16s8u, i16,   u8,    to_mu_law)       \
    VEKS_COMPANDER(X, veksALawToLin_8u32f,  u8,    float, a_law_to_float)  \
    VEKS_COMPANDER(X, veksMuLawToLin_8u32f, u8,    float, mu_law_to_float) \
    VEKS_COMPANDER(X, veksLinToALaw_32f8u,  float, u8,    float_to_a_law)  \
    VEKS_COMPANDER(X, veksLinToMuLaw_32f8u, float, u8,    float_to_mu_law) \
    VEKS_COMPANDER(X, veksALawToMuLaw_8u,   u8,    u8,    a_law_to_mu_law) \
    VEKS_COMPANDER(X, veksMuLawToALaw_8u,   u8,    u8,    mu_law_to_a_law)

VEKS_G711(VEKS_DECLARE)
