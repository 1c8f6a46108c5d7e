// The data path's vocabulary: what a link is asked to be, and what it reports back.
#pragma once

#include "modem/common/types.h"

namespace k41::controller {

enum class DataLinkMode : u8 { none = 0, mnp = 1, speed_buffering = 2, lapm = 3, detection = 100 };

enum class DataLinkStatus : u8 {
    down = 0,
    establishing = 1,
    idle = 2,  // held on request, for online command mode
    mnp_up = 3,
    disconnecting = 4,
    buffered_up = 5,  // up without error control
    lapm_up = 6,
    mnp_answered = 7,  // from LAPM to the V.42 control only
    unreported = 255,  // as `last_status`: differs from every real status
};

enum class LinkStart : u8 { originate = 0, answer = 1, resume = 2 };

// How a link is to be stopped.
enum class LinkHalt : u8 {
    keep_line = 0,  // error control ends; the call may go on with speed buffering
    hang_up = 255,  // the call ends, and undelivered data with it
};

enum class BreakType : u8 { ignored = 0, destructive = 1, expedited = 2, in_sequence = 3 };

// Where a break that this end sends stands: behind the data that the terminal sent before it, or sent and not yet
// acknowledged.
enum class BreakPhase : u8 { none, behind_data, outstanding };

// The directions are this modem's own, except V.42bis's, which are the caller's at both ends.
enum class LinkCompression : u8 {
    none = 0,
    v42bis_transmit = 1,
    v42bis_receive = 2,
    v42bis_both = 3,
    v44_transmit = 4,
    v44_receive = 5,
    v44_both = 6,
    mnp5 = 7,
};

// Bits of a compression direction (the P0 of V.42bis and V.44).
inline constexpr u8 compress_transmit = 1;
inline constexpr u8 compress_receive = 2;
inline constexpr u8 compress_both = compress_transmit | compress_receive;

struct V42bisParameters {
    u8 P0 = 0;     // directions
    u16 P1 = 512;  // N2, codewords
    u8 P2 = 6;     // N7, longest string
};

enum class MnpClass : u8 { half_duplex = 1, asynchronous = 2, synchronous = 3 };

// The values of +EFCS.
enum class Fcs32 : u8 { off = 0, wanted = 1, required = 2 };

struct DataLinkParameters {
    bool v42_enabled = true;
    bool detection_enabled = true;
    bool mnp_enabled = true;
    bool mnp_preferred = false;  // to LAPM
    bool speed_matching = true;  // may fall back to no error control
    MnpClass mnp_class = MnpClass::synchronous;
    bool mnp_optimization = true;
    bool mnp_compression = true;
    bool selective_retransmit = true;
    bool loopback_test = true;
    BreakType break_type = BreakType::in_sequence;
    u8 break_length = 30;       // 10 ms units
    u8 retry_limit = 30;        // seconds for LAPM, attempts for MNP
    u16 inactivity_limit = 0;   // seconds; 0 is no limit
    u8 autoreliable_time = 20;  // seconds without a protocol before falling back
    u8 autoreliable_flags = 0;  // `fall_back_on_...` bits
    u8 autoreliable_char = 0;
    u16 max_data_size = 128;
    V42bisParameters v42bis{compress_both, 2048, 32};
    Fcs32 fcs32 = Fcs32::off;
};

inline constexpr u8 fall_back_on_character = 1;
inline constexpr u8 fall_back_on_200_characters = 2;

struct DataLinkInfo {
    bool hdlc_framing = false;
    LinkCompression compression = LinkCompression::none;
    u16 block_size = 0;
    u8 errors = 0;  // these three count since the last `system_info`
    u8 frames_received = 0;
    u8 bad_frames_received = 0;
    bool mnp_optimization = false;
    // Always false, as MNP10 is not built here; it would tell the AT command unit that the link runs MNP10.
    bool mnp10 = false;
    bool transmit_pending = false;  // data waits to be sent or acknowledged
    bool receive_pending = false;   // data waits to be delivered
    DataLinkMode mode = DataLinkMode::none;
    u8 retransmissions = 0;
};

}  // namespace k41::controller
