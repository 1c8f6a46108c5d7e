// The digital server: the far end of V.90 and V.92 calls. It answers at once and sends back the data that it receives.
//
// It is test equipment. It learns what the modem wants from line samples alone, and its encoder, its frames and its
// receivers are written apart from the modem's, so that each checks the other.
#pragma once

#include "rig/exchange/exchange.h"
#include "rig/line/station.h"
#include "rig/server/call.h"

namespace rig {

class DigitalServer {
public:
    DigitalServer(Exchange& exchange, int number, ServerOptions initial = {});

    // Of the call in progress, or of the last one.
    const ServerStatus& status() const { return status_; }

    // These act on the call in progress, which must be in data mode.
    void renegotiate() { call_->request_renegotiation(); }
    void retrain() { call_->request_retrain(); }
    void request_hold() { call_->request_hold(); }
    void end_hold() { call_->end_hold(); }

    // May be changed at any time.
    ServerOptions options;

private:
    void serve(std::span<const std::int16_t> heard, std::span<std::int16_t> send);

    Exchange& exchange_;
    int number_;
    ServerStatus status_;
    std::unique_ptr<server::Call> call_;
    std::int64_t time_ = 0;
    Station station_;
};

}  // namespace rig
