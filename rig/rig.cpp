/*
 * Keeps the exchange advancing through an alarm that sets itself again 50 ms after each firing,
 * and numbers modems upward from 101.
 */
#include "rig/rig.h"

namespace rig {

Rig::Rig(const LineSettings& line, std::uint64_t seed)
    : exchange(line, seed), heartbeat_(clock, [this] {
          exchange.advance_to(clock.now());
          heartbeat_.set_after(50_ms);
      }) {
    heartbeat_.set(0);
}

Modem& Rig::add_modem() {
    const int number = first_modem_number + static_cast<int>(modems_.size());
    return modems_.emplace_back(clock, number, exchange.add_subscriber(number));
}

}  // namespace rig
