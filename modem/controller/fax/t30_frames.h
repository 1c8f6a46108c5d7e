// T.30's control frames as they lie in a buffer: address, control, facsimile control field, information. The first
// bit on the line is bit 0 of an octet, so the values here are the mirror images of those in the Recommendation.
#pragma once

#include <span>

#include "modem/controller/datapath/ports/line_packet.h"

namespace k41::controller {

// clang-format off
enum class Fcf : u8 {
    none = 0x00,
    dis = 0x80, csi = 0x40, nsf = 0x20,  // what the called station can do
    dtc = 0x81, cig = 0x41, nsc = 0x21,  // the same from a station that polls
    dcs = 0x82, tsi = 0x42, nss = 0x22,  // what the sender has chosen
    cfr = 0x84, ftt = 0x44,
    mps = 0x4E, eom = 0x8E, eop = 0x2E, pri_mps = 0x5E, pri_eom = 0x9E, pri_eop = 0x3E,
    mcf = 0x8C, rtn = 0x4C, rtp = 0xCC, pin = 0x2C, pip = 0xAC,
    dcn = 0xFA, crp = 0x1A,
    // Error-correction mode (Annex A).
    fcd = 0x06, rcp = 0x86,
    pps = 0xBE, eor = 0xCE, ctc = 0x12, rr = 0x6E,
    ppr = 0xBC, err = 0x1C, ctr = 0xC4, rnr = 0xEC,
};
// clang-format on

namespace t30 {

inline constexpr u8 address = 0xFF;
inline constexpr u8 control = 0x03;
inline constexpr u8 final_bit = 0x10;
inline constexpr u8 x_bit = 0x01;  // set by the station that received a DIS
inline constexpr u16 header_size = 3;
inline constexpr u16 fcs_size = 2;

// In the first six frames of the list, that bit tells DIS from DTC instead.
constexpr bool has_x_bit(u8 fcf) { return (fcf & 0x0E) != 0; }

constexpr bool is_final(const FaxHdlcFrame& frame) { return frame.length >= 2 && (frame.octets[1] & final_bit); }

// These three are for received frames, which end with their check sequence.
constexpr bool is_sound(const FaxHdlcFrame& frame) { return !frame.bad && frame.length >= header_size + fcs_size; }

constexpr Fcf fcf_of(const FaxHdlcFrame& frame) {
    const u8 fcf = frame.octets[2];
    return is_sound(frame) ? static_cast<Fcf>(has_x_bit(fcf) ? fcf & ~x_bit : fcf) : Fcf::none;
}

constexpr std::span<const u8> information_of(const FaxHdlcFrame& frame) {
    if (!is_sound(frame)) return {};
    return frame.frame().subspan(header_size, frame.length - header_size - fcs_size);
}

}  // namespace t30

}  // namespace k41::controller
