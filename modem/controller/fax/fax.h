// The fax controller as the AT command unit sees it.
#pragma once

#include "modem/controller/at/profile.h"

namespace k41::controller {

void initialize_fax(DefaultsMode mode);
void process_fax_bg();
void process_fax_timer();  // every 10 ms

void start_fax_connection();  // the modem task has a fax link; also handles D and A during a fax call
void process_fax_hangup();    // ends the call's fax side and returns to class 0

// Event handlers.
void proc_at_fax_hangup();
void online_fax_to_idle();
void idle_fax_v24();
void online_fax_v24();

// Which way page data will go, and so which side may stop the other.
enum class FaxData : u8 { none, from_host, to_host };

// For the commands that start a transfer: the engine gets the terminal until it has a result.
void acu_connect_fax(FaxData direction);

}  // namespace k41::controller
