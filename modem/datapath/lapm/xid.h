// The XID exchange (V.42 12.2): one end says what it would like, the other answers with what both can do.
#pragma once

#include "modem/datapath/lapm/lapm_frame.h"
#include "modem/datapath/link/user_data.h"

namespace k41::controller {

// Transmit and receive are this end's own, except in V.42bis's P0, which once negotiated is the originator's.
struct LapmParameters {
    u16 k_transmit = lapm_max_window;
    u16 k_receive = lapm_max_window;
    u16 n401_transmit = lapm_max_information;  // octets
    u16 n401_receive = lapm_max_information;
    bool test = false;
    bool srej = false;
    V42bisParameters v42bis{};
    V44ParameterSet v44{};
};

struct XidNegotiation {
    LapmParameters req_parms;
    LapmParameters neg_parms;
    bool originator = false;
    bool v44_chosen = false;

    // The information fields.
    LinePacket build_xid_command() const;
    LinePacket build_xid_response() const;

    // Merges the far end's XID into `neg_parms`. False: it is malformed, or asks for what cannot be.
    [[nodiscard]] bool process_xid(std::span<const u8> information, bool command);

    AgreedCompression compression() const;
};

}  // namespace k41::controller
