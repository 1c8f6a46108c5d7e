// MP, the frame in which each modem tells the other how to transmit (10.1.3.9 of V.34): 17 ones, then words of 16 bits
// that each follow a start bit, the last of them the CRC.
#pragma once

#include <optional>

#include "modem/datapump/v34/coding/bit_buffer.h"
#include "modem/datapump/v34/coding/framing.h"

namespace k41::pump {

enum class MpTrellis : u8 { states_16, states_32, states_64, reserved };
constexpr int states_of(MpTrellis trellis) { return 16 << static_cast<int>(trellis); }

// The bits of MpFrame::extension.
namespace mcc_option {
constexpr u16 enabled = 0x01;        // rates may be changed over the auxiliary channel
constexpr u16 with_training = 0x02;  // and a data frame of TRN shall come before the change
}  // namespace mcc_option

struct MpFrame {
    bool has_precoder;       // MP1, else MP0
    u16 maxRateIndexAnswer;  // towards the answering modem
    u16 maxRateIndexCall;    // towards the calling modem
    bool aux_channel;
    MpTrellis trellis;
    bool nonlinear;
    bool expanded;
    bool acknowledge;
    u16 rate_mask;
    bool asymmetric;
    PrecoderTaps precoder;
    u16 extension;  // the Recommendation's reserved word

    constexpr u16& max_rate_to(bool calling) { return calling ? maxRateIndexCall : maxRateIndexAnswer; }
    constexpr u16 max_rate_to(bool calling) const { return calling ? maxRateIndexCall : maxRateIndexAnswer; }

    friend constexpr bool operator==(const MpFrame&, const MpFrame&) = default;
};

constexpr int mp_sync_bits = 17;
constexpr u32 mp_sync = (1 << mp_sync_bits) - 1;
constexpr int e_sequence_bits = 20;

// 88 bits for MP0, 188 for MP1.
ChannelBitBuffer FillBuffer_MP01(const MpFrame& frame);

// Whether an image that begins with the sync has all its bits as far as the CRC.
bool mp_is_complete(const ChannelBitBuffer& image);

// Nothing for a bad CRC or an unknown trellis code. An MP0 leaves the precoder's taps at `standing`.
std::optional<MpFrame> parse_mp(const ChannelBitBuffer& image, const PrecoderTaps& standing);

}  // namespace k41::pump
