// The line as the fax engines use it: one modulation in one direction at a time, carrying HDLC frames or plain bytes.
#pragma once

#include "modem/controller/datapath/ports/line_packet.h"

namespace k41::controller {

// Modulations go by their numbers in +FTM and +FRM.
inline constexpr u8 v21_hdlc_code = 3;

enum class FaxFraming : u8 { hdlc, bytes };

void open_fax_transmitter(u8 modulation, FaxFraming framing);
void open_fax_receiver(u8 modulation, FaxFraming framing);
void receive_frames_from_now();  // a high-speed receiver always comes out of training delivering bytes
void close_fax_line();
bool fax_receiver_is_open(u8 modulation);

bool can_queue_frame();
void queue_frame(const FaxHdlcFrame& frame);
bool frames_are_sent();       // as far as the pump
bool transmitter_is_empty();  // and by the pump

bool frame_has_arrived();
void take_frame(FaxHdlcFrame& frame);

// Whether the receiver reports its carrier. Until it does it delivers only noise, which is discarded.
bool carrier_has_come();

}  // namespace k41::controller
