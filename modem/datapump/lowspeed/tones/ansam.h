// Tells ANSam from a plain answer tone, by the 15 Hz in its envelope (V.8, 7.2).
#pragma once

#include <array>
#include <span>

#include "modem/common/types.h"
#include "modem/datapump/lowspeed/tones/front_end.h"

namespace k41::pump {

struct AnsamRecord {
    std::array<i32, legacy_block> block{};  // without the echo of our own V.21 channel
    std::array<BiquadState, 5> band_stop{};
    BiquadState resonator;
    i32 power = 0;
    i32 envelope = 0;
    int hits = 0;
    int blocks = 0;
    bool found_2100 = false;
};

enum class V21Channel : u8 { low, high };

inline void AMDetOpen(AnsamRecord& record) { record = {}; }
void V21NotchTxEcho(AnsamRecord& record, std::span<const i32> block, V21Channel own);
bool ANSamDetect(AnsamRecord& record);  // on the block that V21NotchTxEcho left

}  // namespace k41::pump
