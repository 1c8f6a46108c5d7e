// The messages that the analog modem sends.
#pragma once

#include "modem/datapump/pcm/downstream/constellation.h"
#include "modem/datapump/pcm/downstream/dil.h"
#include "modem/datapump/pcm/frames/framing.h"
#include "modem/datapump/pcm/v92/parameters.h"

namespace k41::pump {

// What CP says besides the constellation.
struct CpFields {
    bool acknowledge = false;
    bool cleardown = false;  // sent as data-rate number 0
    CodecLaw law{};
    int look_ahead = 0;      // of the shaper: Jd's offer, taken as it is
    u16 upstream_rates = 0;  // V.90 only; bit k is 2400 (k + 2) bit/s
};

struct SuvuFields {
    bool wants_silence = false;  // to retrain the echo canceller in
    bool acknowledge = false;
};

// V.90 (Tables 12 and 14). CPs asks for silence and describes no constellation.
void copyJaDataToTxBuff(OutgoingFrame& frame, const DilDescriptor& dil);
void copyCPDataToTxBuff(OutgoingFrame& frame, const V9xConstellation& constellation, const CpFields& fields);
void copyCPsDataToTxBuff(OutgoingFrame& frame, const V9xConstellation& constellation, const CpFields& fields);

// V.92.
void copyJaDataToTxBuff92(OutgoingFrame& frame, const DilDescriptor& dil);
void v92CopyCPdataToTxBuff(OutgoingFrame& frame, const V9xConstellation& constellation, const CpFields& fields,
                           int bits_per_symbol);
void copySUVuToTxBuff(OutgoingFrame& frame, SuvuFields fields, int bits_per_symbol);

}  // namespace k41::pump
