// For a caller that cannot or will not use PCM: a V.34 modem on the server's line. It is the modem's own data pump, in
// bit-synchronous framing.
#pragma once

#include "rig/pump/bare_pump.h"
#include "rig/server/echo_link.h"

namespace rig::server {

class V34Fallback {
public:
    enum class Start {
        after_v8,     // as the answering modem
        by_a_retrain  // as the calling modem, which is what the digital modem has been in phase 2
    };

    V34Fallback(Jack& jack, Start start);

    // Every 10 ms. False once the carrier is lost for good.
    bool serve(EchoLink& link);

    bool connected() const { return pump_.status() == k41::PumpStatus::connected; }
    int downstream_bps() { return 2400 * pump_.ctx().v34.tx.params.rate; }
    int upstream_bps() { return 2400 * pump_.ctx().v34.rx.decoder.params.rate; }

private:
    BarePump pump_;
};

}  // namespace rig::server
