// Voice mode (class 8) as the AT command unit sees it: entering and leaving, the pass, and the handlers of its states.
#pragma once

namespace k41::controller {

// At the controller's start.
void initialize_voice();

// Enters class 8, or leaves it for another class with the line as it is.
void acu_voice_cmd_init(bool entering);

void process_voice_bg();

// Background functions.
void idle_voice_bg();
void orig_voice_bg();

// Event handlers.
void voice_msg();
void parse_orig_voice();
void parse_answ_voice();
void voice_kb_abort();
void orig_voice_hangup();
void online_hangup_voice();
void voice_v24();

}  // namespace k41::controller
