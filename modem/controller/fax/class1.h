// Service class 1 (T.31): the host runs T.30 itself, and the modem sends and receives what it is told to.
#pragma once

#include "modem/controller/at/parser.h"
#include "modem/controller/fax/engine.h"

namespace k41::controller {

extern const FaxEngine class1_engine;
AtTable class1_commands();

// What the command under way is doing, for the runtime to pace the pass by.
enum class Class1State : u8 { idle, configuring, transferring, awaiting_silence };
Class1State fax1_state();

}  // namespace k41::controller
