// The idle state, and the watch kept in every state on the terminal's DTR and RTS and on the modem task's status.
#pragma once

namespace k41::controller {

inline bool DTR_valid_up_flag = false;  // DTR, debounced by S25

void init_v24();
void debounce_DTR();  // every 10 ms
void check_DTR_transition();
void check_dte_RTS_status();
void check_modem_status();

void idle_offline_bg();
void init_at_connection();

bool dtr_went_off();  // is what the V.24 event being handled says

// Whether the settings make a DTR drop end the call, or leave data mode.
bool dtr_drop_hangs_up();
bool dtr_drop_escapes();
bool dtr_is_ignored();

// Whether DSR and DCD say anything, or are simply held on.
bool dsr_marks_handshake();
bool dcd_marks_carrier();

// CTS on line, where the synchronous modes make it follow RTS.
void note_cts_level();

// Handlers of the V.24 event.
void idle_at_v24();
void idle_on_v24();
void pstn_at_v24();
void online_at_v24();

}  // namespace k41::controller
