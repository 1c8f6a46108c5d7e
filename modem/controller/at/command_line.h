// Collecting a command line from the terminal and executing it, one command in each pass.
#pragma once

#include <string_view>

namespace k41::controller {

void init_command_line();
void parse_at_bg();

// Event handlers.
void idle_chk_char();
void idle_to_parse();
void parse_to_idle();
void orig_at_parse();
void v8_to_parse();
void parse_to_v8();

// For an escape that brings its own line: a parse event with ParseReason::stored_line executes it.
void store_command_line(std::string_view line);

}  // namespace k41::controller
