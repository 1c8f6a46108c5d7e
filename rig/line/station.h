// Ready-made equipment for a jack: 8000 Hz, 16-bit linear, a full-scale sine being +3.14 dBm. The network wakes it for
// each block, so it needs no owner to keep time. It stands behind test peers, the outside line and the digital server.
#pragma once

#include "rig/line/converter.h"

#include <functional>
#include <vector>

namespace rig {

class Station final : private Clocked {
public:
    // Gets the block just heard and fills in the next one to send, which starts as silence.
    using Callback = std::function<void(std::span<const std::int16_t> heard, std::span<std::int16_t> send)>;

    // Runs from now until it is destroyed, on hook or off.
    Station(Jack& jack, Callback callback, std::size_t block_size = 80);
    Station(const Station&) = delete;
    ~Station();

    void set_hook(bool off_hook) { jack_.set_hook(off_hook, jack_.network.now()); }
    bool ringing() const { return jack_.ringing; }

private:
    Ticks next_wake() const override { return converter_.period_end(); }
    void wake() override;

    Jack& jack_;
    Callback callback_;
    Converter converter_;
    std::vector<std::int16_t> heard_, send_;
};

}  // namespace rig
