// The frame buffer that passes between a block protocol (LAPM, MNP, T.30, V.8bis) and the line port.
#pragma once

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>

#include "modem/common/types.h"

namespace k41::controller {

struct LinePacket {
    static constexpr u16 capacity = 268;

    bool bad = false;  // received with a wrong check sequence, aborted or too long
    u16 length = 0;
    std::array<u8, capacity> octets{};

    constexpr std::span<const u8> frame() const { return {octets.data(), length}; }

    // Octets beyond the capacity are dropped.
    constexpr void append(u8 octet) {
        if (length < capacity) octets[length++] = octet;
    }
    constexpr void append(std::span<const u8> more) {
        for (u8 octet : more) append(octet);
    }
    constexpr void assign(std::span<const u8> frame) {
        bad = false;
        length = 0;
        append(frame);
    }
    constexpr void assign(std::initializer_list<u8> frame) { assign({frame.begin(), frame.size()}); }
};

// A T.30 frame: address, control, facsimile control field, information; and, when received, the two check octets.
using FaxHdlcFrame = LinePacket;

// A block protocol's hooks. They run in the line service, so possibly in interrupt context.
using BlockTxHook = LinePacket* (*)();  // the last frame has been taken: the next one, or null
using BlockRxHook = LinePacket* (*)();  // the receive buffer holds a frame: the next buffer, or null

}  // namespace k41::controller
