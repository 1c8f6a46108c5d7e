// The XID exchange (V.42 12.2): one end says what it would like, the other answers with what both can do.
#pragma once

#include "modem/controller/datapath/lapm/lapm_frame.h"
#include "modem/controller/datapath/link/user_data.h"

namespace k41::controller {

// Transmit and receive are this end's own, except in V.42bis's P0, which once negotiated is the originator's.
struct LapmParameters {
    u16 k_transmit = lapm_max_window;
    u16 k_receive = lapm_max_window;
    u16 n401_transmit = lapm_max_information;  // octets
    u16 n401_receive = lapm_max_information;
    bool test = false;
    bool srej = false;
    Fcs32 fcs32 = Fcs32::off;
    V42bisParameters v42bis{};
    V44ParameterSet v44{};
};

// Whether the first group of an XID's information field is whole. A field without a group (the format alone, or V.44's
// values alone, which have no length) has nothing to check.
bool xid_first_group_fits(std::span<const u8> information);

struct XidNegotiation {
    LapmParameters req_parms;
    LapmParameters neg_parms;
    bool originator = false;
    bool v44_chosen = false;
    bool v44_put_off = false;  // the last XID taken said that V.44's values follow in another

    // The information fields.
    LinePacket build_xid_command() const;
    LinePacket build_xid_response() const;
    LinePacket build_second_xid() const;  // V.44's values alone

    // After a response: our command put V.44's values off, and the far end sent its own, so it wants ours before any
    // data goes. A response that puts its values off too leaves V.44 with no direction, and nothing to send.
    bool second_xid_due() const { return v44_chosen && req_parms.v44.xid_capability != 0 && !v44_put_off; }

    // Merges the far end's XID into `neg_parms`. False: it is malformed, or asks for what cannot be.
    [[nodiscard]] bool process_xid(std::span<const u8> information, bool command);

    AgreedCompression compression() const;
};

}  // namespace k41::controller
