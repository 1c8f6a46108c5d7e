// The online state: the data path has the terminal, and the ACU watches the link, the carrier and the escapes.
#pragma once

namespace k41::controller {

void online_pstn_bg();  // runs in online command mode too
void retrain_pstn_bg();

// Going back to data after ATO: at once, or when the retrain that it asked for is over.
void parse_return_online();
void parse_to_online_wait();

// Event handlers.
void at_pstn_online();
void pstn_status_check();
void online_chk_char();
void online_at_esc();
void online_pstn_idle();
void online_pstn_retrain();
void proc_cd_off();

}  // namespace k41::controller
