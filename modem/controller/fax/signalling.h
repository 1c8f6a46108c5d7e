// The line operations of a T.30 session. Each is called again and again by one step until it reports that it is done;
// only one is under way at a time.
#pragma once

#include <span>

#include "modem/controller/fax/fax_line.h"
#include "modem/controller/fax/t30_frames.h"

namespace k41::controller {

void fax2_cleanup();  // abandons whichever it is

// The gap after the other station's signal, then training. True from then on, until the line is released.
bool transmitter_is_ready(u8 modulation, FaxFraming framing);
// True once everything has been sent and the line is released.
bool transmission_is_over();

// Sends a final frame over V.21, behind the identity or non-standard frame that goes with it. True when it is sent.
bool fax2_transmit_packet(Fcf final_frame, std::span<const u8> information = {});

// With `frame`, the final frame is in fax2.received.
enum class Heard : u8 { waiting, nothing, garbled, disconnect, frame };

Heard fax2_response_receive();  // gives up after T4
Heard fax2_command_receive();   // never gives up by itself, but restarts T2 when it hears flags
// The same for V.21 where the page was awaited. That carrier may be the far echo of our own response, so `nothing`
// means that it has gone, or never came to flags, without a frame from the other station.
Heard fax2_command_receive_beside_page();

bool fax2_transmit_TCF();
bool fax2_receive_TCF();
bool fax2_TCF_ok();

}  // namespace k41::controller
