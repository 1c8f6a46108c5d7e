// The analog front end's driver object: a table of operations and the card they act on.
#pragma once

#include <algorithm>
#include <array>
#include <span>

#include "modem/common/bytes.h"
#include "modem/common/types.h"
#include "platform/pci.h"

namespace k41 {

enum class AFEStatus : i32 {
    ok = 0,
    bad_read_size = -5,
    bad_argument = -10,
    stream_changed = -15,  // an audio setting was applied to a running path
    block_pending = -16,
    refused = -999,
    transfer_failed = -1000,
};

// The high byte selects the slot: Ioctl, AudioControl, GeneralControl. The comments give each code's argument.
enum class AFEIoctlCode : u32 {
    off_hook = 1,
    on_hook = 2,
    get_sampling = 3,       // AFESampling
    set_sampling = 4,       // AFESampling; takes effect when the blocks already written have been played
    speaker_level = 8,      // u32, 0-3
    set_tx_gain = 9,        // i16 dB
    get_tx_gain = 10,       // i16
    set_rx_gain = 11,       // i16 dB
    get_rx_gain = 12,       // i16
    test_mode = 13,         // AFETestMode
    ring_detect_mode = 14,  // u32
    read_watchdog = 15,     // u32
    write_register = 16,    // AFERegister
    read_register = 17,     // AFERegister
    power_mode = 18,        // AFEPowerMode
    caller_id = 19,         // u32: line audio on hook
    get_config = 20,        // AFEConfigBlock
    reset_watchdog = 21,
    handset_status = 34,  // HandsetStatus
    set_tx_depth = 38,    // u8: the depth less one
    block_pending = 39,
    start_test = 40,    // AFETestRecord
    loop_current = 41,  // i16 mA
    device_config = 42,
    line_monitor = 43,        // u32, as caller_id
    manual_calibration = 44,  // u32
    ring_status = 47,         // i16

    soft_speaker_start = 278,
    soft_speaker_stop = 279,
    audio_busy = 280,
    render_start = 281,
    render_stop = 282,
    capture_start = 283,
    capture_stop = 284,
    write_stream = 285,         // samples at 8000 Hz
    read_stream = 286,          // samples
    audio_parameters = 287,     // AFEAudioParameters
    microphone_callback = 288,  // u32
    speaker_callback = 289,     // u32
    audio_open = 291,
    audio_close = 292,
    audio_card_id = 293,  // u32
    full_duplex_start = 301,
    full_duplex_stop = 302,

    frame_balance = 560,  // i32
    end_of_block = 561,   // u32 bytes
    tx_delay = 562,       // u8 blocks, 2-6
    dsp_priority = 563,   // u32
};

struct AFESampling {
    u16 rate = 9600;
    u16 block = 96;  // samples, 32-138

    friend constexpr bool operator==(AFESampling, AFESampling) = default;
};

enum class AFETestMode : u32 { none, digital_loop, calibration_loop, analog_loop, hybrid_loop };
enum class AFEPowerMode : u32 { full, light_sleep, wake_on_ring, off, unset };
enum class HandsetStatus : u32 { current_rose = 1, unchanged = 2, current_fell = 3 };

inline constexpr i16 loop_current_on_hook = 141;  // also an overload
inline constexpr i16 loop_current_override = 142;

// A register is named by the space it lies in and its number there: space | number.
enum class RegisterSpace : u32 { plain = 0, codec = 0x1000000, bridge = 0x2000000 };
inline constexpr u32 register_number_bits = 0xFFFFFF;

struct AFERegister {
    u32 number;  // space | number
    u32 value;
};

using AFETestRecord = std::array<u32, 4>;

struct AFEAudioParameters {
    enum class Item : u32 { render_rate = 1, capture_rate, render_volume, capture_volume };
    Item item;
    u32 rate;
    u32 volume;
};

// What the driver tells the pump about the card. The initial values are the Si3052's.
struct AFEConfigBlock {
    u32 speaker_mute_blocks = 78;  // after going off hook: the length of the calibration
    u16 vendor_id = 0;
    u16 device_id = 0;
    u16 tx_delay_blocks = 2;
    u16 rx_delay_blocks = 1;
    std::array<u32, 64> dma_registers{};
    std::array<u32, 64> codec_registers{};
    u32 front_end_type = 6;
    u16 echo_delay = 28;  // samples through the codec's filters, out and back
    u16 highest_rate = 16000;
    u16 low_current = 9;     // mA
    u16 high_current = 121;  // mA: above it for long, the line is taken for a digital one
    u16 line_in_use_current = 9;
    u16 reserved_1 = 0;
    std::array<u32, 3> options{1, 0, 0};
    u16 trip_count = 30;
    u16 reserved_2 = 0;
};
// The pump copies the block as bytes: its layout is fixed.
static_assert(sizeof(AFEConfigBlock) == 556 && offsetof(AFEConfigBlock, tx_delay_blocks) == 8 &&
              offsetof(AFEConfigBlock, dma_registers) == 12 && offsetof(AFEConfigBlock, codec_registers) == 268 &&
              offsetof(AFEConfigBlock, front_end_type) == 524 && offsetof(AFEConfigBlock, echo_delay) == 528 &&
              offsetof(AFEConfigBlock, low_current) == 532 && offsetof(AFEConfigBlock, high_current) == 534 &&
              offsetof(AFEConfigBlock, line_in_use_current) == 536 && offsetof(AFEConfigBlock, reserved_1) == 538 &&
              offsetof(AFEConfigBlock, options) == 540 && offsetof(AFEConfigBlock, trip_count) == 552 &&
              offsetof(AFEConfigBlock, reserved_2) == 554);

// Each driver derives its card object from this.
struct AFECard {};

struct AFEResources {
    platform::IoAddress registers;
    platform::DmaBuffer transmit, receive;
};

using AFEControl = AFEStatus (*)(AFECard& card, AFEIoctlCode code, std::span<u8> argument);

struct AFEDriverOps {
    bool (*Init)(AFECard& card);
    bool (*Read)(AFECard& card, std::span<i16> block);
    bool (*Write)(AFECard& card, std::span<const i16> block);
    AFEControl Ioctl;
    AFEControl AudioControl;
    AFEControl GeneralControl;
    void (*Start)(AFECard& card);
    void (*Stop)(AFECard& card);
    void (*Res)(AFECard& card, const AFEResources& resources);
    bool (*Int)(AFECard& card);  // true when the interrupt was the card's and a period has been moved
    void (*Dpc)(AFECard& card);
    AFECard* card;
};

// For a control slot: runs `action` on the argument as a T, and refuses an argument of any other size.
template <class T, class Action>
AFEStatus with_argument(std::span<u8> argument, Action action) {
    if (argument.size() != sizeof(T)) return AFEStatus::refused;
    return action(*reinterpret_cast<T*>(argument.data()));
}

// For a control slot: returns `value` through the argument.
template <class T>
AFEStatus answer_with(std::span<u8> argument, const T& value) {
    if (argument.size() != sizeof(T)) return AFEStatus::refused;
    std::ranges::copy(bytes_of(value), argument.begin());
    return AFEStatus::ok;
}

}  // namespace k41
