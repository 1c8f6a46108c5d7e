// An independent far end: spandsp's modems and signalling, on a jack.
#pragma once

#include <spandsp.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "rig/line/station.h"

namespace test {

class FarEnd {
public:
    explicit FarEnd(rig::Jack& jack);

    // Each of these replaces what it was doing before.
    void start_fsk(int transmit_channel, int receive_channel);
    void start_v8(bool calling, unsigned modulations);
    void listen_for_dtmf();
    // The fields are pairs of type and text.
    void send_caller_id(int standard, const std::vector<std::pair<int, std::string>>& fields,
                        bool channel_seizure = true);

    void send(std::string_view bytes);  // as start-stop characters
    std::string received;               // characters, or DTMF digits
    std::optional<v8_parms_t> v8_result;
    rig::Station station;

private:
    rig::Station::Callback run_;
    std::deque<int> bits_to_send_;
    unsigned v8_offer_ = 0;
};

}  // namespace test
