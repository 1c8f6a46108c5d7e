// The originate state: off hook, dial tone, the dial string with its modifiers, and the calling handshake.
#pragma once

#include "modem/common/types.h"

namespace k41::controller {

// What OriginateStep::wait is waiting for. Only the first two need watching; a timer or a module ends the others.
enum class DialWait : u8 { second_dial_tone, quiet_answer, callback };
inline DialWait modifier_type = DialWait::callback;

inline const char* acu_dial_string_ptr = "";  // the next character to dial
inline bool valid_char = true;                // characters remain

enum class BlacklistVerdict : u8 { allowed = 1, delayed = 2, blacklisted = 3 };

void init_originate();
void idle_at_orig();  // event handlers
void kb_abort();
void orig_pstn_bg();

// Callbacks of the line services.
void originate_dial_next_digit();
void originate_dial_phase_2();
void originate_blk_lst_status(BlacklistVerdict verdict);

// Steps that voice calls and modem-on-hold also take.
void originate_dial_blind();  // waits S6, then dials
void originate_dial();
void process_modifiers();
void orig_init_modem();

}  // namespace k41::controller
