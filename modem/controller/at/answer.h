// The answer state: off hook, an optional listen for a fax calling tone, and the answering handshake.
#pragma once

namespace k41::controller {

void idle_at_answ();  // event handler
void answ_pstn_bg();
void answ_init_modem();  // also run by modem-on-hold

}  // namespace k41::controller
