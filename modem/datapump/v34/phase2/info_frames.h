// The frames of phase 2 (10.1.2.3 of V.34, with the forms that V.90 and V.92 add): four fill ones, the sync 01110010,
// the information bits, their CRC, and four more ones.
//
// The packers return a whole frame; the unpackers take what follows the sync.
#pragma once

#include <optional>

#include "modem/datapump/v34/coding/frame_fields.h"
#include "modem/datapump/v34/symbol_rate.h"

namespace k41::pump {

constexpr u32 info_preamble = 0x4EF;
constexpr int info_preamble_bits = 12;
constexpr int info_fill_bits = 4;

// Information and CRC bits.
namespace info_length {
constexpr int info0 = 33, info0d = 46, info1a = 54, info1c = 93, infoh = 35, mh = 24;
}

struct Info0Frame {
    u16 raw;           // received: the first sixteen information bits
    bool allows_2400;  // not on the line
    bool allows_2743, allows_2800, allows_3429;
    bool allows_3000_low, allows_3000_high, allows_3200_low, allows_3200_high;
    bool sends_3429;
    bool power_reduction;
    u8 rate_difference;
    bool cme;
    bool points_1664;
    u8 clock_source;
    bool acknowledge;

    // V.92.
    bool short_phase2;
    bool upstream_pcm;

    // INFO0d, from a digital modem.
    u8 nominal_power;
    u8 max_power;
    bool power_at_codec;
    bool a_law;
    bool upstream_3429;
};

struct PowerReduction {
    u8 minimum;  // dB
    u8 additional;
};

// How a receiver wants to be sent to at some symbol rate.
struct ProbingResult {
    bool high_carrier;
    u8 preemphasis;
    u8 max_rate;  // 0: not at all
};

struct Info1cFrame {
    PowerReduction power;
    u8 md_length;
    PerSymbolRate<ProbingResult> rates;
    i16 frequency_offset;  // 0.02 Hz
    bool upstream_pcm;     // between V.92 modems, in place of the carrier bit of 3429
};

struct Info1aFrame {
    PowerReduction power;
    u8 md_length;
    ProbingResult result;
    u8 symbol_rate_call_to_answer;
    u8 symbol_rate_answer_to_call;
    i16 frequency_offset;
    bool trn_16_point;  // INFOh
};

// It has one power reduction, the length of TRN for that of MD, and its symbol rate as answer-to-call.
using InfoHFrame = Info1aFrame;

// V.92 modem-on-hold.
using MhFrame = u8;

ChannelBitBuffer info_frame(FieldWriter fields);

ChannelBitBuffer PackInfo0(const Info0Frame& info);
void UnpackInfo0(Info0Frame& info, const ChannelBitBuffer& bits);
void UnpackInfo0d(Info0Frame& info, const ChannelBitBuffer& bits);

// These give nothing for a frame that names a symbol rate or a filter which does not exist.
ChannelBitBuffer pack_info1c(const Info1cFrame& info);
std::optional<Info1cFrame> unpack_info1c(const ChannelBitBuffer& bits, bool both_v92);
ChannelBitBuffer pack_info1a(const Info1aFrame& info);
std::optional<Info1aFrame> unpack_info1a(const ChannelBitBuffer& bits);
ChannelBitBuffer pack_infoh(const InfoHFrame& info);
std::optional<InfoHFrame> unpack_infoh(const ChannelBitBuffer& bits);

// INFO1a to a digital modem: with V.34 upstream, and with PCM upstream.
ChannelBitBuffer pack_info1a_v90(int md_length, bool high_carrier, int symbol_rate, int frequency_offset);
ChannelBitBuffer pack_info1a_v92();

ChannelBitBuffer PackMH(MhFrame value);
inline MhFrame UnpackMH(const ChannelBitBuffer& bits) { return static_cast<MhFrame>(bits.peek(0, 8)); }

}  // namespace k41::pump
