// The time-independent escape sequence (TIES): "+++" followed at once by a valid command line leaves data mode.
#pragma once

#include "modem/common/types.h"

namespace k41::controller {

// The DTE port sets escape_seen at the third escape character, and captures bytes in every state but idle.
enum class TiesState : u8 { idle, escape_seen, wait_a, wait_capital_t, wait_small_t, collecting };
inline TiesState ties_esc_state = TiesState::idle;

inline bool ties_return_online = false;  // the escape brought a line, to be executed once in command mode

void initialize_ties();
void acu_ties_bg();
void acu_ties_timer();  // every 10 ms

}  // namespace k41::controller
