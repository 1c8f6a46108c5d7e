// The outside line: a subscriber of the exchange whose equipment is a client of a socket.
//
// The client sends "CALL 101\n" to ring a number or "WAIT\n" to answer the next call, and gets "UP\n" or "BUSY\n".
// From then on it is sent 80 samples and answers with 80, in turn, until either side hangs up.
#pragma once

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
    void refuse();
    void drop_client();

    Exchange& exchange_;
    int number_;
    Jack& jack_;
    Listener listener_;
    Descriptor client_;
    State state_ = State::vacant;
    std::string request_;
    std::optional<Station> station_;
};

}  // namespace rig
