// The messages that the digital modem sends. Each parser takes the words of a message whose CRC was good.
#pragma once

#include "modem/datapump/pcm/frames/framing.h"
#include "modem/datapump/pcm/v92/parameters.h"
#include "modem/veks/types.h"

namespace k41::pump {

extern const MessageFormat j_format;       // Jd and Jp
extern const MessageFormat mp_format;      // V.90
extern const MessageFormat phase4_format;  // V.92: SUVd and CPd

struct JdFields {
    u32 rate_mask = 0;
    bool sixteen_points = false;  // V.90: for CP in training
    bool sixteen_points_in_renegotiation = false;
    int look_ahead = 0;
};
JdFields v90ParseJd(std::span<const u16> words);

struct JpFields {
    u16 timing = 0;             // by how much to delay the upstream, in 1/65536 of a symbol
    bool eight_levels = false;  // for TRN2u and the messages after it
    bool eight_levels_in_renegotiation = false;
};
bool is_jp(std::span<const u16> words);
JpFields v92ParseJp(std::span<const u16> words);

struct DigitalMp {
    int highest_rate = 0;  // times 2400 bit/s; 0 clears the call down
    int trellis_states = 0;
    bool nonlinear = false;
    bool expanded = false;
    bool acknowledge = false;
    u16 rate_mask = 0;  // bit k is 2400 (k + 2) bit/s
    bool has_precoder = false;
    std::array<Vek16sc, 3> precoder{};
};
DigitalMp v90ParseMP(std::span<const u16> words);

// The highest V.34 data-rate index up to `highest` that the mask allows; 0 for none.
int v90SetTxRate(u16 rate_mask, int highest);

bool is_suvd(std::span<const u16> words);
bool acknowledges(std::span<const u16> suvd_or_cpd);
bool wants_silence(std::span<const u16> suvd);

// Changes nothing, and returns false, unless the encoder can work with the result.
bool parseCPd(std::span<const u16> words, UpstreamParameters& parameters);

}  // namespace k41::pump
