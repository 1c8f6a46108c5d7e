// What the originate and answer states share: starting the modem, and taking up the connection that it makes.
#pragma once

#include "modem/controller/at/state.h"

namespace k41::controller {

// Takes up the originating or the answering role. False, and back to command mode, on a leased line.
bool enter_call_state(AcuState role);

// Both choose the modulation and the level. False: +MS leaves no rate to ask for.
bool prepare_data_call();
void prepare_fax_call();

void restart_data_path(const char* log_entry);  // nothing when a held call is being resumed
void start_handshake();
void follow_handshake_with_dsr();

void acu_connect();
bool uses_data_link();  // as opposed to direct mode and V.80

void silence_speaker_at_carrier();
u32 modulation_indicator();

}  // namespace k41::controller
