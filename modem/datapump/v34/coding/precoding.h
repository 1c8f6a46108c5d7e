// Precoder design: the third-order predictor that would whiten the noise behind the equaliser, found from that
// noise's autocorrelation by the Levinson-Durbin recursion.
#pragma once

#include "modem/datapump/v34/coding/encoder.h"

namespace k41::pump {

struct PrecodingTrainer {
    std::array<Vek32sc, 4> R;  // by lag
    PrecoderHistory errors;
};

void Prectrn_init(PrecodingTrainer& trainer);
void Prectrn_comp_R(PackedCplx16 error, PrecodingTrainer& trainer);
PrecoderTaps Prec_coef_comp(const PrecodingTrainer& trainer);

}  // namespace k41::pump
