// The numbered results of the AT interface. The numbers are what the terminal sees under V0.
#pragma once

#include "modem/common/types.h"

namespace k41::controller {

enum class AcuResultCode : u8 {
    ok = 0,
    connect = 1,
    ring = 2,
    no_carrier = 3,
    error = 4,
    no_dialtone = 6,
    busy = 7,
    no_answer = 8,
    delayed_call = 9,
    blacklisted = 10,
    fax_carrier_error = 11,
    ringback = 12,
    cadence_on = 13,
    cadence_off = 14,
    ring_on_time = 15,   // followed by voice_dist_ring_time
    ring_off_time = 16,  // likewise
    voice_ring = 17,     // these three have texts in voice mode only
    voice_ring_begins = 18,
    voice_ring_ends = 19,
    connect_details = 20,  // the enabled reports, then CONNECT with the rate
    none = 21,             // prints nothing
    dr_none = 22,
    dr_v42bis_receive = 23,
    dr_v42bis_transmit = 24,
    dr_v42bis = 25,
    er_none = 26,
    er_lapm = 27,
    er_mnp = 28,
    dr_v44_receive = 29,
    dr_v44_transmit = 30,
    dr_v44 = 31,
    dr_mnp5 = 32,
    line_in_use = 33,
    line_unavailable = 34,
    digital_line = 35,
    ring_a = 36,
    ring_b = 37,
    ring_c = 38,
    ring_d = 39,
    bare_message = 254,    // message_ptr as it stands
    framed_message = 255,  // message_ptr between line ends
};

}  // namespace k41::controller
