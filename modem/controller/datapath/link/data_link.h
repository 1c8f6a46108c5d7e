// All that LAPM and MNP have of the world. The modem has one `DataLink` on its two ports; anything else that wants to
// be the far end of a call makes its own.
#pragma once

#include <optional>

#include "modem/controller/datapath/link/frame_exchange.h"
#include "modem/controller/datapath/link/link_timer.h"
#include "modem/controller/datapath/link/user_data.h"
#include "modem/controller/task/diagnostics.h"

namespace k41::controller {

// What the protocols add up, for whoever reports on the link.
struct LinkStatistics {
    LinkCompression compression = LinkCompression::none;
    u16 block_size = 0;
    u16 dictionary_size = 0;
    u32 errors = 0;
    u32 frames_received = 0;
    u32 bad_frames_received = 0;
    u32 data_frames_sent = 0;
    u32 data_frames_received = 0;
    u32 timeouts = 0;
    u32 selective_rejects = 0;      // received
    u32 rcv_frame_short_count = 0;  // too short for their control field
    u32 rcv_frame_bad_count = 0;    // for another connection
    u32 rcv_frame_long_count = 0;   // of a length that their kind does not have
    u8 retransmissions = 0;         // since the last sign of progress
    std::optional<TerminationCause> termination_cause;
};

struct DataLink {
    constexpr explicit DataLink(LinkTerminal& its_terminal, NamedLock keep_line_out = FrameExchange::no_lock)
        : terminal(its_terminal), data(its_terminal), frames(keep_line_out) {}

    void count_received(const LinePacket& frame) {
        ++statistics.frames_received;
        statistics.bad_frames_received += frame.bad;
        statistics.errors += frame.bad;
    }

    void reset() {
        frames.reset();
        data.start_coders({});
        data.discard_all();
        statistics = {};
    }

    LinkTerminal& terminal;
    UserData data;
    FrameExchange frames;
    LinkStatistics statistics;

    // Kept up to date by the owner.
    LinkRates rates;
    bool line_usable = true;  // not while retraining: a retry then counts for nothing
};

}  // namespace k41::controller
