// V.80's in-band codes. Each follows the octet EM, and so EM, its twin with the top bit set, XON and XOFF can only be
// sent as codes: they are shielded.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "modem/common/types.h"

namespace k41::controller {

inline constexpr u8 v80_em = 0x19;
inline constexpr u8 v80_high_em = 0x99;

constexpr bool is_v80_em(u8 octet) { return octet == v80_em || octet == v80_high_em; }

enum class V80InbandCode : u8 {
    mark = 0xB0,    // to transparent sub-mode; to the host: the frame was aborted
    flag = 0xB1,    // end of frame, or to framed sub-mode
    err = 0xB2,     // abort the frame; to the host: the hunt is over
    hunt = 0xB3,    // discard what arrives up to the next flag
    tunder = 0xB4,  // transmit underrun
    tover = 0xB5,   // transmit overrun
    rover = 0xB6,   // receive overrun
    resume = 0xB7,  // after either of the transmit errors
    unum = 0xB9,    // two octets follow: how many were discarded meanwhile
    eot = 0xBA,     // hang up
    ecs = 0xBB,     // escape to online command mode
    rrn = 0xBC,     // rate renegotiation
    rtn = 0xBD,     // retrain
    rate = 0xBE,    // two rate codes follow
};

constexpr std::array<u8, 2> v80_pair(V80InbandCode code) { return {v80_em, raw(code)}; }

struct V80Shield {
    u8 code;
    u8 length;
    std::array<u8, 2> octets;
};

// clang-format off
inline constexpr V80Shield v80_shields[] = {
    {0x5C, 1, {0x19}},  {0x5D, 2, {0x19, 0x19}},  {0xA4, 2, {0x19, 0x99}},  {0xA5, 2, {0x19, 0x11}},  {0xA6, 2, {0x19, 0x13}},
    {0x76, 1, {0x99}},  {0x77, 2, {0x99, 0x99}},  {0xA7, 2, {0x99, 0x19}},  {0xA8, 2, {0x99, 0x11}},  {0xA9, 2, {0x99, 0x13}},
    {0xA0, 1, {0x11}},  {0xA2, 2, {0x11, 0x11}},  {0xAA, 2, {0x11, 0x19}},  {0xAB, 2, {0x11, 0x99}},  {0xAC, 2, {0x11, 0x13}},
    {0xA1, 1, {0x13}},  {0xA3, 2, {0x13, 0x13}},  {0xAD, 2, {0x13, 0x19}},  {0xAE, 2, {0x13, 0x99}},  {0xAF, 2, {0x13, 0x11}},
};
// clang-format on

// The data that a code stands for; empty if it is a command.
constexpr std::span<const u8> v80_unshield(u8 code) {
    for (const V80Shield& shield : v80_shields) {
        if (shield.code == code) return std::span(shield.octets).first(shield.length);
    }
    return {};
}

constexpr std::optional<u8> v80_shield_code(u8 octet) {
    for (const V80Shield& shield : v80_shields) {
        if (shield.length == 1 && shield.octets[0] == octet) return shield.code;
    }
    return std::nullopt;
}

constexpr u8 translate_to_v80_line_rate(u16 rate) {
    constexpr u8 up_to_1200 = 0x20, unknown = 0x26, pcm = 0x30;
    if (rate == 75 || rate == 300 || rate == 1200) return up_to_1200;
    if (rate >= 2400 && rate <= 33600 && rate % 2400 == 0) return static_cast<u8>(up_to_1200 + rate / 2400);
    const bool whole_pcm_steps = (rate * 3 + 2) % 4000 <= 2;  // of 8000/6 bit/s, rounded down
    return rate >= 28000 && rate <= 57333 && whole_pcm_steps ? pcm : unknown;
}

}  // namespace k41::controller
