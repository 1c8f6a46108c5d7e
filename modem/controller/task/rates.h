// Line rates: the rate sequence that tells the pump what to offer, and reading back what was negotiated.
#pragma once

#include "modem/common/types.h"
#include "modem/controller/task/call_setup.h"

namespace k41::controller {

// In bit/s.
inline constexpr u16 rate_step = 2400;  // of V.32bis and V.34
inline u16 tx_bit_rate = 0;
inline u16 rx_bit_rate = 0;
inline u16 last_tx_bit_rate = 0;
inline u16 last_rx_bit_rate = 0;

inline bool V92_PCM_Active = false;  // the upstream is PCM too
inline bool v34_src_negotiated = false;
inline bool v34_aux_ch_negotiated = false;

// The far end's V.32bis rate word; until it has been heard, every rate.
inline constexpr u16 all_v32bis_rates = 0x9FF0;
inline u16 remote_rate_mask = all_v32bis_rates;

// Bit k of a V.32 or V.34 mask stands for 2400 (k + 1) bit/s.
struct RateSequence {
    u16 tx_mask = 0;
    u16 rx_mask = 0;
    u32 pcm_mask = 0;

    constexpr bool operator==(const RateSequence&) const = default;
};

RateSequence rate_sequence_for(Modulation modulation, RateWindow rates);
void modem_update_rate_seq(Modulation modulation, RateWindow rates);
void mt_set_rate_seq(u16 tx_mask, u16 rx_mask, u32 pcm_mask);

RateCode translate_to_dsp_line_rate(u16 rate);

// The highest V.34 rate that is not above `rate`.
constexpr u16 v34_rate_at_most(u16 rate) { return rate >= 33600 ? 33600 : rate / rate_step * rate_step; }

// The V.32bis rate nearest to `wanted`, going away from the present one, that both ends allow; 0 when there is none.
u16 next_common_v32bis_rate(u16 wanted);

void get_modulation_mode();
void get_modulation_speeds();

// Asks the pump for its V.34 link report and takes the rates from it.
DpV34Info get_v34_modulation_speeds();

}  // namespace k41::controller
