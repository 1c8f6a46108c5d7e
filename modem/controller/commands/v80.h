// The V.80 and V.8 commands (+ESA, +ITF, +A8E, +A8M, +A8T) and the indications that go with them.
#pragma once

#include <span>

#include "modem/common/types.h"

namespace k41::controller {

void set_v80_at_cmds(bool installed);
void acu_v80_init();
void acu_v80_hangup();  // the host has ended the call in band

// The comments say what each indication carries.
enum class V8Indication : u8 {
    call_indicator,  // +A8I: the call function
    calling_tone,    // +A8C: its kind
    answer_tone,     // +A8A: 1 ANSam, 2 plain
    menu,            // +A8M: the octets of a CM or JM, up to a zero
    completed,       // +A8J: 1
    v8bis_signal,    // +A8R: the signal's number
    v8bis_message,   // +A8R: how many messages wait in the V.8bis receive slots
};

void acu_v8_indicate(V8Indication kind, u8 value);
void acu_v8_indicate(V8Indication kind, std::span<const u8> octets);

}  // namespace k41::controller
