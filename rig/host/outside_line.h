// The outside line: a subscriber of the exchange whose equipment is a client of a socket.
//
// The client sends "CALL 101\n" to ring a number or "WAIT\n" to answer the next call, and gets "UP\n" or "BUSY\n".
// From then on it is sent 80 samples and answers with 80, in turn, until either side hangs up. A client that sends no
// request within 5 s is sent "BUSY\n" and let go. Each block waits for the client for 2 s at most, and a call whose
// client has kept the exchange waiting for more than 1 s in all over the last 10 s, not counting the first 2 ms of
// each block, is hung up.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>

#include "rig/exchange/exchange.h"
#include "rig/host/descriptor.h"
#include "rig/line/station.h"

namespace rig {

class OutsideLine {
public:
    OutsideLine(Exchange& exchange, int number, const std::filesystem::path& socket);

    void serve();

private:
    enum class State { vacant, reading_request, waiting, calling, up, lost };

    void read_request();
    void follow_call();
    void exchange_block(std::span<const std::int16_t> heard, std::span<std::int16_t> send);
    // Takes note of a wait for the client, and tells whether it now owes too much.
    bool owes_too_much(std::chrono::steady_clock::duration wait);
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
    struct Debt {
        std::chrono::steady_clock::time_point at;
        std::chrono::steady_clock::duration amount;
    };
    std::deque<Debt> debts_;  // of the last few seconds
    std::optional<Station> station_;
};

}  // namespace rig
