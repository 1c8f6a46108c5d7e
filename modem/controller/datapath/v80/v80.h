// V.80 synchronous access: the host exchanges a raw bit stream or HDLC frames with the line, and control travels in
// band as the octet EM and a code.
#pragma once

#include "modem/common/types.h"

namespace k41::controller {

// The values of +ESA.
struct V80Settings {
    u8 trans_idle = 0;
    u8 framed_idle = 0;  // 1: marks between frames asked for; the pump keeps the octet and sends flags there
    u8 framed_un_ov = 1;
    u8 hd_auto = 0;
    u8 crc_type = 0;
    u8 nrzi_en = 0;
    u8 syn1 = 0x7E;
    u8 syn2 = 0x7E;
};

// As much of the modem's status as the host is told about.
enum class V80LineState : u8 { idle, data, retraining, renegotiating, other };

extern bool V80_connect;  // the connect rates are still to be reported

void V80_init();
void V80_conf_inband_detc();
void V80_configure(const V80Settings& settings);
void V80_resume();
void V80_process_bg();  // once per controller pass, instead of `system_bg`
void V80_modem_state_ind(V80LineState state);

}  // namespace k41::controller
