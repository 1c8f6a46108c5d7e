// Counting wrong bits in a synchronous stream and the noise at which they become too many; the level of samples.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "modem/common/types.h"

namespace test {

// Looks for the start of `sent` at any bit of `received`. Bits that never came count as wrong.
std::size_t bit_errors(std::string_view sent, std::string_view received);

// The same, in bursts: wrong bits closer than `gap` bits to the last wrong one belong to its burst. A stream that
// never starts, or that stops early, counts as one burst more.
std::size_t error_bursts(std::string_view sent, std::string_view received, std::size_t gap = 256);

// The lowest signal-to-noise ratio, in steps of half a decibel, from which on `holds` is true.
double lowest_snr_db(const std::function<bool(double snr_db)>& holds);

// The root of the samples' mean square, on their own scale.
double rms(std::span<const i16> samples);

// Of samples on the card's scale.
double level_dbm(std::span<const i16> samples);

}  // namespace test
