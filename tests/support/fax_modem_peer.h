// spandsp's V.27ter, V.29 and V.17 as the far end of single bursts.
#pragma once

#include <memory>

#include "rig/line/station.h"
#include "tests/support/fax_bursts.h"

namespace test {

class FaxModemPeer {
public:
    FaxModemPeer(PumpBench& bench, rig::Jack& jack, const FaxMode& mode);
    ~FaxModemPeer();

    void listen(bool short_training = false);
    void hear(std::span<const i16> samples);  // as the line does while it listens
    std::string received;

    // At -10 dBm. Returns when the burst has died away at the far end.
    void send_burst(std::string_view bytes, bool short_training = false, bool echo_protection = false);

    bool recording = false;
    std::vector<i16> heard;

    struct Modem;

private:
    void serve(std::span<const i16> in, std::span<i16> out);
    int next_bit();
    void take_bit(int bit);

    PumpBench& bench_;
    std::unique_ptr<Modem> modem_;
    bool listening_ = false, sending_ = false;
    std::string_view to_send_;
    std::size_t bits_sent_ = 0, bits_received_ = 0;
    rig::Station station_;
};

// A burst sent from the line's far end (b) 75 ms from now, by spandsp's transmitter or by one of ours. Returns when it
// has died away.
void send_far_burst(PumpBench& bench, const FaxMode& mode, bool peer_sends, std::string_view bytes);

}  // namespace test
