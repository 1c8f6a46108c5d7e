// What the V.90 and V.92 modems do alike: setting up the receiver, supervising a block, leaving by a retrain.
#pragma once

#include "modem/datapump/pcm/modem.h"
#include "modem/datapump/shell/context.h"

namespace k41::pump {

// What the pump remembers of a call in the upper byte of its connect flags, through retrains.
namespace call_flag {
constexpr u16 reached_data_mode = 0x100;
constexpr u16 v42_confirmed = 0x200;
}  // namespace call_flag

inline const Ph2Result& phase2_of(const V9xPcmModem& modem) { return modem.ctx->v34.ph2Result; }
inline CodecLaw signalled_law(const V9xPcmModem& modem) { return phase2_of(modem).a_law ? CodecLaw::a : CodecLaw::mu; }
// The loop loses so much of the top of the band that the fixed equaliser is in use.
inline bool steep_line(const V9xPcmModem& modem) { return phase2_of(modem).steep_slope != 0; }

// The line resembles the stored profile's: training starts from its equaliser.
inline bool quick_connect(const V9xPcmModem& modem) {
    return modem.ctx->connect.connectFlags & connect_flag::line_matched;
}
// It does so in every slot: the stored levels stand in for the DIL.
inline bool stored_profile(const V9xPcmModem& modem) {
    return modem.ctx->connect.connectFlags & connect_flag::slots_matched;
}

inline bool relies_on_profile(const V9xPcmModem& modem) { return quick_connect(modem) || stored_profile(modem); }
inline bool learns_nothing_new(const V9xPcmModem& modem) { return quick_connect(modem) && stored_profile(modem); }

void V9x_config(L1Context& ctx, bool v92);

// Opens the signal path with the profile's gain and taps.
void open_pcm_receiver(L1Context& ctx, const Ph2Result& line, bool hum_filter);
void v9xRxSequencerInit(V9xPcmModem& modem, std::span<const PcmRxRow> table);

// The receiving half of a block pump. False when it has handed the line back to phase 2 instead.
bool receive_pcm_block(V9xPcmModem& modem);

// Takes the front end's block through the equaliser, the timing loop and the receive sequence, symbol by symbol.
void v90Receiver(V9xPcmModem& modem);

// Allows `time`, and a round trip, for the far end's next signal.
inline void expect_within(V9xPcmModem& modem, Duration time) {
    modem.step_timer.start(modem.round_trip_blocks + pcm_blocks(time));
}

void move_transmitter_on(V9xPcmModem& modem);
void start_renegotiation(V9xPcmModem& modem, int rate_number);

}  // namespace k41::pump
