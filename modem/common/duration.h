// Times with their unit written out (200_ms, 5_s), turned into whatever a counter counts where it is set.
#pragma once

#include <compare>

#include "modem/common/types.h"

namespace k41 {

struct Duration {
    i64 us = 0;

    constexpr i64 milliseconds() const { return us / 1000; }
    constexpr double seconds() const { return static_cast<double>(us) * 1e-6; }

    // How many whole periods of a clock of `hz` this lasts: samples, symbols, bits.
    constexpr i32 at(i64 hz) const { return static_cast<i32>(us * hz / 1'000'000); }

    friend constexpr auto operator<=>(Duration, Duration) = default;
    friend constexpr Duration operator+(Duration a, Duration b) { return {a.us + b.us}; }
    friend constexpr Duration operator-(Duration a, Duration b) { return {a.us - b.us}; }
    friend constexpr Duration operator*(i64 count, Duration d) { return {count * d.us}; }
    friend constexpr Duration operator*(Duration d, i64 count) { return {count * d.us}; }
    friend constexpr i64 operator/(Duration a, Duration b) { return a.us / b.us; }
};

inline namespace literals {
constexpr Duration operator""_us(unsigned long long count) { return {static_cast<i64>(count)}; }
constexpr Duration operator""_ms(unsigned long long count) { return {static_cast<i64>(count) * 1000}; }
constexpr Duration operator""_s(unsigned long long count) { return {static_cast<i64>(count) * 1'000'000}; }
}  // namespace literals

// The controller's clocks all advance in steps of 10 ms.
inline constexpr Duration controller_tick = 10_ms;

constexpr i32 ticks(Duration time) { return static_cast<i32>(time / controller_tick); }

}  // namespace k41
