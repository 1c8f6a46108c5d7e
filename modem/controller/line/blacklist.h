// The dialling blacklist. Some countries restrict automatic redialling: a number that has just failed must wait, every
// call must leave a pause after the last, and a number that keeps failing is barred.
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "modem/controller/at/originate.h"
#include "modem/controller/line/country_record.h"
#include "modem/controller/line/kernel.h"

namespace k41::controller {

// All waits are kept as deadlines, so they need no timers and run on across ATZ.
class Blacklist {
public:
    // Also notes the number as that of the attempt to come.
    BlacklistVerdict check(std::string_view dial_string, u64 now_ms);

    void attempt_failed(const BlacklistRules& rules, u64 now_ms);
    void attempt_succeeded();
    void call_ended(const BlacklistRules& rules, u64 now_ms);
    // Brings every wait `ms` nearer: time that passed while the port was closed, which the clock did not count.
    void let_time_pass(u64 ms);
    bool bars_any() const { return std::ranges::any_of(cells_, &Cell::barred); }

private:
    struct Number {
        std::array<char, 39> digits{};
        u8 length = 0;

        bool operator==(const Number&) const = default;
    };

    struct Cell {
        Number number;  // empty: the cell is free
        bool barred = false;
        u8 failures = 0;
        u8 delay_index = 0;
        std::optional<u64> listed_until_ms;
    };

    Cell* cell_of(const Number& number);
    void expire_cells(u64 now_ms);
    void enter_failure(Cell& cell, const BlacklistRules& rules, u64 now_ms);
    void start_pause(const BlacklistRules& rules, u64 now_ms);

    std::array<Cell, 12> cells_{};
    Number pending_;
    Number last_failed_;
    u8 pause_index_ = 0;
    u64 delay_until_ms_ = 0;  // for `last_failed_`
    u64 pause_until_ms_ = 0;  // for every number
};

void BLK_shell(const SysEvent& event);

}  // namespace k41::controller
