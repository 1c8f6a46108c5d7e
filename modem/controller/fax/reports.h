// What the session tells the host without being asked, in the words of class 2 or of class 2.0.
#pragma once

#include "modem/controller/at/text.h"
#include "modem/controller/fax/capabilities.h"
#include "modem/controller/fax/t30_frames.h"

namespace k41::controller {

enum class FaxEvent : u8 { connected, document_to_poll, training_confirmed, voice };

void report_event(FaxEvent event);
void report_remote_capabilities(Fcf frame);  // from a DIS or a DTC
void report_negotiated();
void report_optional_frame(const FaxHdlcFrame& frame);  // an identity or a non-standard frame; others are ignored
void report_received_page();
void report_sent_page();
void report_post_page();
void report_hangup_status();
void report_raw_frame(const FaxHdlcFrame& frame);

Text parameter_list(const T30Parameters& parameters);
u8 class2_hangup_code();

}  // namespace k41::controller
