// What travels through the two mailboxes: command and reply ids, and the codes inside their payloads.
// Multi-byte values are little-endian.
#pragma once

#include <array>
#include <cstddef>

#include "modem/common/types.h"
#include "modem/cram/registers.h"

namespace k41 {

// clang-format off
enum class DpCommandId : u8 {
    none                 = 0x00,
    pram_read            = 0x09,
    dram_read            = 0x0A,
    dram_read_bank1      = 0x0B,
    pram_write           = 0x0C,
    dram_write           = 0x0D,
    dram_write_bank1     = 0x0E,
    init                 = 0x60,
    init_usart           = 0x61,
    guard_tone           = 0x62,
    set_rate_word        = 0x64,
    init_call_progress   = 0x65,
    config_dial          = 0x66,
    dial_digit           = 0x67,
    connect              = 0x68,
    retrain              = 0x69,
    renegotiate          = 0x6B,
    remote_loopback      = 0x6C,
    analog_loopback      = 0x6E,
    get_bit_rate         = 0x70,
    speakerphone_exit    = 0x71,
    get_mode             = 0x72,
    fax_configure        = 0x73,
    fax_rts_off          = 0x74,
    fax_rts_on           = 0x75,
    fax_configure_v34    = 0x76,
    flow_control         = 0x79,
    set_tx_level         = 0x7B,
    send_tone            = 0x7C,
    acpi_cid_init        = 0x7D,
    hook_relay           = 0x80,
    speaker              = 0x81,
    get_pcm_info         = 0x82,
    set_max_line_rate    = 0x85,
    set_data_timeout     = 0x86,
    set_dtmf_levels      = 0x88,
    clear_data_buffer    = 0x8B,
    v34_configure        = 0x90,
    get_v34_info         = 0x91,
    answer_tone_monitor  = 0x92,
    cid_relay            = 0x93,
    get_version          = 0x94,
    voice_mode_init      = 0x95,
    voice_set_params     = 0x96,
    voice_task_config    = 0x97,
    voice_to_data_mode   = 0x98,
    voice_audio_level    = 0x99,
    voice_send_tone      = 0x9A,
    voice_pgc_init       = 0x9C,
    hold_tx_data         = 0xA0,
    v92_control          = 0xA1,
    speakerphone_enable  = 0xA2,
    pcm_image_loaded     = 0xA3,
    init_cw_parameter    = 0xA4,
};

enum class DpReplyId : u8 {
    none                          = 0x00,
    pram_data                     = 0x14,
    dram_data                     = 0x15,
    DP_ACK                        = 0xC0,  // the id of the command
    DP_DATA_RATE                  = 0xC1,  // RateCode
    DP_MODE                       = 0xC2,  // Modulation
    DP_FAX_CD                     = 0xC3,  // the fax carrier has dropped
    DP_TONE_DETECTION_RESULTS     = 0xC4,  // a voice tone's letter, or v8bis_tone_report + V8bisTone
    DP_V34_INFO                   = 0xC6,  // DpV34Info
    DP_POWERUP_DIAGNOSTICS        = 0xC7,
    DP_V21_ON_FAX                 = 0xC8,
    DP_VOICE_VIEW                 = 0xC9,
    DP_SNAPSHOT                   = 0xCA,
    DP_VERSION_INFO               = 0xCB,  // five words; the last is the front-end type
    DP_PCM_INFO                   = 0xCC,  // DpPcmInfo
    DP_ADDRESS_LOC                = 0xCD,
    DP_HANDSHAKE_NOTIFICATION     = 0xCE,
    DP_DEBUG                      = 0xCF,
    DP_NVRAM_SEND_DATA            = 0xD0,
    DP_CALL_PROGRESS_NOTIFICATION = 0xD1,  // DpLineEvent
    DP_PATCH_REQUEST              = 0xD2,
    DP_V92_INFO                   = 0xD4,  // V92InfoPacket
    DP_OVERLAY_DATA               = 0xD5,
    DP_OVERLAY_CONTROL            = 0xD6,
    DP_DISPLAY                    = 0xD7,
    CP_SPEAKER_DATA               = 0xD8,
    PACKET_DP_MODEM_CONNECT_RATE  = 0xD9,  // the far end's V.32bis rate word
};
// clang-format on

// The frame of both mailboxes, byte for byte.
struct CramMailbox {
    u8 id = 0;
    u8 pad1 = 0;
    u8 length = 0;
    u8 pad3 = 0;
    std::array<u8, mailbox_capacity> payload{};
};
inline constexpr std::size_t mailbox_header_size = offsetof(CramMailbox, payload);

// The frame of both line-data windows.
struct CramDataPacket {
    std::array<u8, data_window_capacity> data{};
    u8 length = 0;
    u8 status = 0;
};

struct VocoderPacket {
    std::array<u8, vocoder_capacity> data{};
    u8 length = 0;
    u8 id = 0;
};

// ---- Codes in command payloads.

enum class Modulation : u8 {
    bell103 = 0,
    bell212 = 1,
    v21 = 2,
    v21_channel2 = 3,
    v23 = 4,
    v23_half_duplex = 5,
    v22 = 6,
    v22bis = 7,
    v27_short = 8,
    v27_long = 9,
    v27ter = 10,
    v29 = 11,
    v32 = 12,
    v32_tcm = 13,
    v17 = 14,
    v33 = 15,
    v32bis = 16,
    v34_symmetric = 17,
    v34 = 18,
    v34_half_duplex = 19,
    x2 = 22,
    v90 = 23,
    v92 = 24,
    none = 255,
};

enum class RateCode : u8 {
    tx1200_rx75 = 0,
    tx75_rx1200 = 1,
    bps300 = 2,
    bps1200 = 3,
    bps2400 = 4,
    bps4800 = 5,
    bps7200 = 6,
    bps9600 = 7,
    bps12000 = 8,
    bps14400 = 9,
    bps16800 = 10,
    bps19200 = 11,
    pcm = 13,  // the rates are in DpV34Info
    bps21600 = 16,
    bps24000 = 17,
    bps26400 = 18,
    bps28800 = 19,
    bps31200 = 20,
    bps33600 = 21,
};

// V.34 counts its rates from 1 (2400 bit/s) to 14 (33,600 bit/s); 0 stands for any other code.
constexpr int v34_rate_index(RateCode rate) {
    if (rate >= RateCode::bps2400 && rate <= RateCode::bps19200) return static_cast<int>(rate) - 3;
    if (rate >= RateCode::bps21600 && rate <= RateCode::bps33600) return static_cast<int>(rate) - 7;
    return 0;
}
constexpr RateCode v34_rate_code(int index) { return static_cast<RateCode>(index + (index <= 8 ? 3 : 7)); }

enum class StartupKind : u8 { fixed = 0, automode = 1, v8 = 2, v8_automode = 3 };

// Byte 2 of the connect command; its two low bits hold the calling tone. Automode and V.8 together are the start-up's
// StartupKind.
namespace start_bit {
constexpr u8 originate = 0x04, automode = 0x08, v8 = 0x10, fax = 0x20, v8bis = 0x40;
constexpr int startup_shift = 3;
}  // namespace start_bit

// Byte 3.
namespace option_bit {
constexpr u8 jm_received = 0x01, cm_received = 0x02, v23_sends_75 = 0x04, retrain = 0x08, trellis = 0x20;
}  // namespace option_bit

// Byte 4 of the connect command.
namespace connect_flag {
constexpr u8 line_matched = 0x01;  // quick connect found most slots as the stored profile has them
constexpr u8 v92 = 0x02;
constexpr u8 short_phase2 = 0x04;
constexpr u8 pcm_upstream = 0x08;
constexpr u8 slots_matched = 0x10;  // it found all six so
constexpr u8 reconnect = 0x20;      // ANSam has no time limit: returning from hold, or a call begun as voice
constexpr u8 quick_connect = 0x40;
}  // namespace connect_flag

// set_tx_level names a level by its rms value. These are 0 to -16 dBm, and no others are known.
inline constexpr std::array<u16, 17> tx_level_amplitudes = {
    25399, 22637, 20175, 17981, 16026, 14283, 12730, 11346, 10112, 9012, 8032, 7158, 6380, 5686, 5067, 4516, 4027};

// Byte 0 of init_usart: how the pump frames line data.
enum class UrtMode : u8 {
    async = 0,
    bit_sync = 1,
    hdlc = 2,
    async_spare = 3,
    async_detection = 4,  // V.42 detection
    v8 = 5,               // asynchronous; 0xFF is ten marks, and the carrier stops when the data does
    fax_test = 6,         // receive: hunt for the training pattern, then bit-synchronous
    v8bis = 7,            // HDLC; the carrier stops when the data does
    fax_hdlc = 8,         // receive only: no frame before a second flag
};

// The octet that opens and closes an HDLC frame; by default it also fills the line between frames.
inline constexpr u8 hdlc_flag = 0x7E;

// Byte 0 of init_call_progress.
enum class CallProgressType : u8 {
    on_hook = 0,
    off_hook = 1,
    voice = 2,
    line_check = 5,
    call_waiting = 6,
    none = 255,
};

// Bytes 0 and 2 of cid_relay.
enum class CidRelayCommand : u8 { off = 0, on = 1, during_call = 3 };
enum class CallerIdType : u8 { bellcore = 0, ntt = 1, dtmf = 2, fsk_or_dtmf = 3 };

// Byte 0 of the two-byte form of init_cw_parameter.
namespace line_watch {
constexpr u8 polarity = 0x02;
constexpr u8 line_in_use = 0x04;
}  // namespace line_watch

// The high nibble of fax_configure's byte 0; the low nibble is a RateCode.
enum class FaxModulation : u8 { none = 0, silence = 1, v21 = 3, v27ter = 10, v29 = 11, v17_short = 13, v17_long = 14 };

// Byte 1 of fax_configure.
namespace fax_flag {
constexpr u8 receive = 0x04;
constexpr u8 training = 0x80;
}  // namespace fax_flag

// Byte 0 of v92_control.
enum class V92Control : u8 { start_tone = 0, tone_ended = 2, quick_connect = 6, retrain = 8 };

// ---- Reports.

enum class V8bisTone : u8 { initiating, responding, hz650, hz1150, hz400, hz1900, hz980, hz1650 };
constexpr u8 v8bis_tone_report = 0x80;
constexpr u8 fax_calling_tone_report = 'N';

enum class LineEventKind : u8 { ring = 1, polarity_reversal = 2, line_in_use = 3 };

struct DpLineEvent {
    LineEventKind kind;
    u8 pad = 0;
    u16 time_ms = 0;  // of a ring edge; wraps at ring_time_wrap_ms
    u16 cycles = 0;   // 0 at the start of a ring, the ringing cycles counted at its end
};
constexpr int ring_time_wrap_ms = 65536;

// Sent as its first v34_info_size bytes, or whole on a PCM link.
struct DpV34Info {
    u16 link = 0;     // v34_link
    u16 quality = 0;  // PCM link: the low byte is 1 for PCM upstream
    u16 loss = 0;
    u8 upstream_rate = 0;
    u8 downstream_rate = 0;
};
constexpr int v34_info_size = 6;

namespace v34_link {
constexpr int call_to_answer_shift = 2;  // four-bit rate indexes
constexpr int answer_to_call_shift = 6;
constexpr u16 rate_mask = 0x0F;
constexpr u16 aux_channel = 1 << 10;
constexpr u16 option = 1 << 11;
constexpr u16 source_rate_control = 1 << 12;
constexpr u16 far_end_renegotiated = 1 << 14;
}  // namespace v34_link

struct DpPcmInfo {
    u32 status = 0;
    std::array<i16, 2> statistics{};
};

enum class V92InfoKind : u8 { mh_received = 0, hold_ended = 2, answer_tone = 3, quick_connect = 5, peer_is_v92 = 6 };

struct V92InfoPacket {
    u8 value;
    V92InfoKind subtype;
};

// One call-progress filter channel, as the controller writes it into the pump's data memory.
struct CallProgressToneParams {
    struct Biquad {
        i16 b2, b1, b0, a2, a1;  // Q14
    };
    std::array<Biquad, 2> sections;
    i16 gain;
    i16 smoothing;  // Q15
    i16 report;     // the high byte is the channel's mask in tone_bits
    i16 on_threshold;
    i16 off_threshold;
};

constexpr u32 dram_bank1 = 0x10000;
constexpr std::array<u32, 3> tone_params_address = {0x101D8, 0x101E7, 0x10201};
constexpr std::array<u32, 3> tone_levels_address = {0x92, 0x94, 0x96};

static_assert(sizeof(CramMailbox) == 20 && sizeof(CramDataPacket) == 34 && sizeof(VocoderPacket) == 12);
static_assert(sizeof(DpLineEvent) == 6 && sizeof(DpV34Info) == 8 && sizeof(DpPcmInfo) == 8);
static_assert(sizeof(CallProgressToneParams) == 30);

}  // namespace k41
