// The whole rig: one clock, an exchange, and modems on its lines.
#pragma once

#include <list>

#include "rig/exchange/exchange.h"
#include "rig/modem.h"

namespace rig {

inline constexpr int first_modem_number = 101;
inline constexpr int outside_number = 200;
inline constexpr int server_number = 300;

class Rig {
public:
    explicit Rig(const LineSettings& line = default_line, std::uint64_t seed = 1);

    // Gives it the next number.
    Modem& add_modem();

    Clock clock;
    Exchange exchange;

private:
    Clock::Alarm heartbeat_;  // keeps the exchange running while no card is
    std::list<Modem> modems_;
};

}  // namespace rig
