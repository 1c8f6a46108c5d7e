// What the server does with a connection: it sends back whatever it receives, over LAPM if the caller asks for that and
// as plain start-stop characters if not. The protocol is the modem's own; the framing around it is written here.
#pragma once

#include <deque>

#include "modem/controller/datapath/lapm/lapm.h"
#include "modem/controller/datapath/link/detection.h"
#include "rig/server/bits.h"

namespace rig::server {

class EchoLink final : private k41::controller::LinkTerminal {
public:
    explicit EchoLink(bool offer_lapm);

    // While there is no connection, as during a retrain, the protocol's timers stand still.
    void connect(int downstream_bps, int upstream_bps);
    void interrupt() { connected_ = false; }
    void every_10_ms();

    void receive(bool bit);
    std::uint64_t transmit(int count);

    bool uses_lapm() const { return mode_ == Mode::lapm; }
    bool ended() const { return ended_; }
    std::uint32_t bad_frames() const { return link_.statistics.bad_frames_received; }

private:
    enum class Mode { detecting, plain, lapm };

    u16 waiting() override { return static_cast<u16>(std::min<std::size_t>(echo_.size(), capacity)); }
    u16 look(std::span<u8> characters) override;
    void take(u16 count) override { echo_.erase(echo_.begin(), echo_.begin() + count); }
    u16 room() override { return static_cast<u16>(capacity - waiting()); }
    void deliver(std::span<const u8> bytes) override { echo_.insert(echo_.end(), bytes.begin(), bytes.end()); }
    void deliver_break(k41::controller::BreakType, u8) override {}

    void detect();
    void receive_character_bit(bool bit);
    void receive_frame_bit(bool bit);
    void end_frame();
    void queue_more();
    void queue_bits(unsigned bits, int count);
    void queue_character(u8 character);
    void queue_frame(std::span<const u8> octets);

    static constexpr std::size_t capacity = 4096;

    Mode mode_ = Mode::detecting;
    bool connected_ = false, was_up_ = false, ended_ = false;
    int ticks_ = 0;
    std::deque<u8> echo_;
    Bits arriving_;
    int ones_ = 0;
    std::deque<bool> leaving_;

    k41::controller::Detection detection_;
    k41::controller::DataLink link_{*this};
    k41::controller::Lapm lapm_{link_};
};

}  // namespace rig::server
