// The outside line: a subscriber of the exchange whose equipment is a client of a socket.
//
// The client sends "CALL 101\n" to ring a number or "WAIT\n" to answer the next call, and gets "UP\n" or "BUSY\n".
// From then on it is sent 80 samples and answers with 80, in turn, until either side hangs up. A client that sends no
// request within 5 s is sent "BUSY\n" and let go. Each block waits for the client for 2 s at most, and the line's
// clients together may keep the exchange waiting for 1 s in all over any 10 s, not counting the first 2 ms of each
// block: the wait that would go beyond that hangs the call up, and until the debt has aged, a new call is refused.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "rig/exchange/exchange.h"
#include "rig/host/descriptor.h"
#include "rig/host/wait_budget.h"
#include "rig/line/station.h"

namespace rig {

class OutsideLine {
public:
    // Its socket is `name` inside `folder`.
    OutsideLine(Exchange& exchange, int number, const Descriptor& folder, const std::string& name);

    void serve();

private:
    enum class State { vacant, reading_request, waiting, calling, up, lost };

    void read_request();
    void follow_call();
    void exchange_block(std::span<const std::int16_t> heard, std::span<std::int16_t> send);
    void take_newcomers();
    void refuse();
    void drop_client();

    Exchange& exchange_;
    int number_;
    Jack& jack_;
    Listener listener_;
    Descriptor client_;
    State state_ = State::vacant;
    std::string request_;
    std::chrono::steady_clock::time_point connected_at_;
    WaitBudget budget_;  // the line's, whoever its clients are
    std::optional<Station> station_;
};

}  // namespace rig
