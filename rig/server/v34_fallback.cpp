/*
 * Sets up a data pump for V.34 by hand, as phase 2 would find it after V.8 or in a retrain, then
 * moves data between it and the echo link. While there is no connection the link is interrupted,
 * and only a disconnected pump ends the service.
 */
#include "rig/server/v34_fallback.h"

namespace rig::server {

using namespace k41;

V34Fallback::V34Fallback(Jack& jack, Start start) : pump_(jack) {
    constexpr i16 highest_rate = 14;
    pump_.set_hook(true);
    pump_.command(DpCommandId::init_usart, {raw(UrtMode::bit_sync), 0});

    pump::L1Context& ctx = pump_.ctx();
    ctx.connect.modulation = Modulation::v34;
    ctx.connect.originate = start == Start::by_a_retrain;
    ctx.connect.maxRateIndexCall = ctx.connect.maxRateIndexAnswer = highest_rate;
    ctx.connect.rateMask = (1 << highest_rate) - 1;
    ctx.connect.v34ExtFlag = 1;
    pump::Ph2Config(ctx);
    if (start == Start::after_v8) return;

    // A retrain has no INFO0; the caller's was that of another such pump.
    ctx.v34.ph2.remote = ctx.v34.ph2.local;
    pump::Ph2Retrain(ctx, pump::RetrainType::full);
}

bool V34Fallback::serve(EchoLink& link) {
    constexpr std::size_t packets_ahead = 4;  // more than a block can take
    // Taken before the check, so that bytes from before the connection are dropped and not echoed
    // later.
    const BarePump::Bytes received = std::exchange(pump_.received, {});
    if (!connected()) {
        link.interrupt();
        return pump_.status() != PumpStatus::disconnected;
    }

    link.connect(downstream_bps(), upstream_bps());
    for (const u8 byte : received)
        for (int i = 0; i < 8; ++i) link.receive(byte >> i & 1);
    // Topping up the queue at each call keeps the pump from running dry before the next.
    while (pump_.packets_queued() < packets_ahead) {
        BarePump::Bytes bytes(data_window_capacity);
        for (u8& byte : bytes) byte = static_cast<u8>(link.transmit(8));
        pump_.send(bytes);
    }
    return true;
}

}  // namespace rig::server
