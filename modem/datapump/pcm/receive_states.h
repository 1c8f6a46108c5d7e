// The receive states that V.90 and V.92 have in common, and the pieces from which each makes its own. The sequencer
// runs once a symbol until Ri-bar has been received, and from then on once a data frame.
#pragma once

#include "modem/datapump/pcm/session.h"

namespace k41::pump {

// ---- Phase 3

constexpr i32 trn1d_symbols = 30606;  // that are trained on; the far end may have gone on to Jd long before

void rxIdle(V9xPcmModem& modem);
void rxSdInit(V9xPcmModem& modem);
void rxTRN1d(V9xPcmModem& modem);
void rxDIL(V9xPcmModem& modem);
void rxRi_bar(V9xPcmModem& modem);

// At Sd-bar, once.
bool sd_bar_received(V9xPcmModem& modem);
void note_trn1d_sign(V9xPcmModem& modem);
void end_trn1d(V9xPcmModem& modem);

// When a Jd or a Jp is complete; its words are in `messages`.
bool j_frame_received(V9xPcmModem& modem);
// False if the two ends have no rate in common.
bool accept_jd(V9xPcmModem& modem);
// At Jd-bar or Jp-bar; it has then prepared for the DIL, or loaded the stored levels in its place.
bool j_bar_received(V9xPcmModem& modem);

// True once the DIL is complete and has had its first analysis.
bool dil_analysed(V9xPcmModem& modem);
void await_ri(V9xPcmModem& modem);
bool ri_received(V9xPcmModem& modem);
// Each slot's reference points become the learned levels of these Ucodes.
void use_learned_levels(V9xPcmModem& modem, std::initializer_list<int> ucodes);

// ---- Phase 4 and renegotiation

constexpr i32 trn2d_frames = 1666, renegotiation_trn2d_frames = 354, silence_frames = 1283;
constexpr i32 b1d_frames = 48;
constexpr PcmEqualiserSteps tracking_steps{16, 8};

void rxTRN2d(V9xPcmModem& modem);
void rxB1d(V9xPcmModem& modem);
void parseB1d(V9xPcmModem& modem);
void rxRd(V9xPcmModem& modem);

FrameBits decode_frame(V9xPcmModem& modem);
// After training: the receiver tracks, and listens for the messages of `format`.
void listen_for_messages(V9xPcmModem& modem, const MessageFormat& format);
// Keeps the Ed detector in step with the messages.
bool message_received(V9xPcmModem& modem, FrameBits frame);
bool ed_received(V9xPcmModem& modem, FrameBits frame);
void await_b1d(V9xPcmModem& modem);

// At Rd-bar or Rt-bar; the decoder is then back on the constellation of phase 4.
bool r_bar_received(V9xPcmModem& modem);
void await_trn2d_again(V9xPcmModem& modem);
void freeze_for_silence(V9xPcmModem& modem);
// At Rt, which ends the silence; the receiver is then tracking again.
bool rt_received(V9xPcmModem& modem);

// ---- Data mode

constexpr i32 v42_wait_frames = 6667;

void waitV42(V9xPcmModem& modem);
void resetErrorProbability(V9xPcmModem& modem);
void rxData(V9xPcmModem& modem);

void deliver_frame(V9xPcmModem& modem);
void enter_data_mode(V9xPcmModem& modem, int upstream_rate, std::span<const i16> last_sent);

// ---- For the transmitters: the constellations that CPt and CP carry

// False if the line cannot bear even the least useful rate.
bool design_training_constellation(V9xPcmModem& modem, int redundancy, std::array<u8, 4> shaping);
// False if it has asked for a retrain instead.
bool design_data_constellation(V9xPcmModem& modem);

constexpr std::array<u8, 4> default_shaping = {63, 0, 230, 0};

}  // namespace k41::pump
