/*
 * Answers the calls that ring at one number of the exchange and runs the server's side of each,
 * block by block, through the trunk in both directions.
 */
#include "rig/server/server.h"

namespace rig {

DigitalServer::DigitalServer(Exchange& exchange, int number, ServerOptions initial)
    : options(std::move(initial)),
      exchange_(exchange),
      number_(number),
      station_(exchange.add_subscriber(number, &options.loop), std::bind_front(&DigitalServer::serve, this),
               server::block_samples) {
    exchange.jack(number).four_wire = true;
}

void DigitalServer::serve(std::span<const std::int16_t> heard, std::span<std::int16_t> send) {
    if (call_ && (call_->over() || exchange_.state(number_) != CallState::talking)) {
        call_.reset();
        status_.phase = ServerStatus::Phase::idle;
        exchange_.hang_up(number_);
    } else if (!call_ && station_.ringing()) {
        station_.set_hook(true);
        call_ = std::make_unique<server::Call>(exchange_.jack(number_), options, status_, time_);
    }
    // Between calls time_ stands still and `send` is left untouched.
    if (!call_) return;

    for (std::size_t i = 0; i < heard.size(); ++i, ++time_) {
        // Both directions of the trunk see the same time_ for a sample, so it advances only after
        // the answer is carried.
        const int answer = call_->exchange(server::carry_upstream(options.trunk, heard[i], time_));
        send[i] = server::carry_downstream(options.trunk, answer, time_);
    }
}

}  // namespace rig
