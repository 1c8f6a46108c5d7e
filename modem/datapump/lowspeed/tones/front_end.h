// The start-up's receive front end: hum filter, a band-stop for the tone this end is sending, and a fast gain control
// that lets the tone detectors use fixed thresholds.
#pragma once

#include <array>
#include <span>

#include "modem/common/types.h"
#include "modem/datapump/dsp/filters.h"

namespace k41::pump {

constexpr int legacy_block = 96;
constexpr int legacy_rate = 9600;

// The gain is mantissa * 2^(exponent - 15).
struct P1AgcRecord {
    i16 exponent = 0;
    i16 mantissa = 0;
    i32 level = 0;
    bool hold = false;
};

inline void initP1Agc(P1AgcRecord& agc, i16 exponent = 7, i16 mantissa = 0x3000) { agc = {exponent, mantissa}; }
inline void lockP1Agc(P1AgcRecord& agc) { agc.hold = true; }
void P1Agc(P1AgcRecord& agc, std::span<const i32> in, std::span<i32> out);

enum class StopBand : u8 { hz1100, hz1300, hz1500, hz1800, hz2100, hz390, hz1270, hz1650, hz2250, hz600, hz3000, none };

struct P1FrontEnd {
    HumFilterState hum;
    P1AgcRecord agc;
    std::array<BiquadPairFilter, static_cast<int>(StopBand::none)> no_tone;
    std::array<i32, legacy_block> input{};    // after the hum filter
    std::array<i32, legacy_block> stopped{};  // after the band-stop
    std::array<i32, legacy_block> output{};   // after the gain control
};

struct P1Stages {
    bool hum = false;
    StopBand stop = StopBand::none;
};

void load_band_stops(P1FrontEnd& front);  // once

// Runs the chosen stages and the gain control over at most one legacy block; returns the output.
std::span<const i32> p1FrontEnd(P1FrontEnd& front, std::span<const i16> block, P1Stages stages = {});

}  // namespace k41::pump
