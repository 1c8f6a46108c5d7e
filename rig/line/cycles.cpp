#include "rig/line/cycles.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <numeric>

namespace rig {
namespace {

constexpr double unset = std::numeric_limits<double>::quiet_NaN();  // equal to nothing

// The samples after which the phase of `hz` comes round again: `line_rate` over its greatest common divisor with a
// whole number of hertz, or none.
int period_of(double hz) {
    const double whole = std::round(hz);
    if (whole != hz || whole <= 0 || whole > line_rate) return 0;
    return line_rate / std::gcd(line_rate, static_cast<int>(whole));
}

// fmod(hz t / line_rate, 1), without the library's general remainder: the whole turns of a phase that fits in 64 bits
// are taken away exactly, and a zero keeps the phase's sign, as fmod gives it.
double turns_at(double hz, LineIndex t) {
    const double phase = hz * static_cast<double>(t) / line_rate;
    const double turns = phase - static_cast<double>(static_cast<std::int64_t>(phase));
    return turns == 0 ? std::copysign(0.0, phase) : turns;
}

}  // namespace

LineCycle::LineCycle(double hz)
    : hz_(hz), period_(period_of(hz)), sines_(period_, {unset, 0}), rotations_(period_, {unset, {}}) {}

LineCycle& LineCycle::of(double hz) {
    thread_local std::vector<std::unique_ptr<LineCycle>> known;
    for (const auto& cycle : known)
        if (cycle->hz_ == hz) return *cycle;
    return *known.emplace_back(new LineCycle(hz));
}

void LineCycle::sines(LineIndex first, std::span<double> out) {
    int at = period_ > 0 ? slot(first) : 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double turns = turns_at(hz_, first + static_cast<LineIndex>(i));
        if (period_ == 0) {
            out[i] = std::sin(2 * std::numbers::pi * turns);
            continue;
        }
        SineSlot& kept = sines_[at];
        if (kept.turns != turns) kept = {turns, std::sin(2 * std::numbers::pi * turns)};
        out[i] = kept.value;
        if (++at == period_) at = 0;
    }
}

void LineCycle::rotations(LineIndex first, std::span<const double> angles, std::span<Rotation> out) {
    int at = period_ > 0 ? slot(first) : 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double angle = angles[i];
        if (period_ == 0) {
            out[i] = {std::cos(angle), std::sin(angle)};
            continue;
        }
        RotationSlot& kept = rotations_[at];
        if (kept.angle != angle) kept = {angle, {std::cos(angle), std::sin(angle)}};
        out[i] = kept.value;
        if (++at == period_) at = 0;
    }
}

}  // namespace rig
