// The card object behind the driver table, and its block cache.
//
// The cache stands between the DMA rings (32 periods of 32-bit words) and the pump: 16 slots each way. The interrupt
// fills and drains them and the pump's tasklet works on one of each; every index has one writer, so no lock is needed.
// The transmit write index starts TxDepth slots ahead, which is how long a block waits before it is played.
#pragma once

#include <optional>

#include "modem/afe/driver.h"

namespace k41 {

inline constexpr int dma_periods = 32;
inline constexpr int smallest_block = 32, largest_block = 138;
inline constexpr u32 dma_buffer_size = dma_periods * largest_block * sizeof(i32);

struct PciIdentity {
    u16 device_id, vendor_id;
    u32 subsystem_id;  // the vendor in the low half
};

using ConfigSpaceAccess = int (*)(bool write, std::span<u8> bytes);

struct BlockCache {
    static constexpr int slots = 16;
    using Slot = std::array<i16, largest_block + 1>;

    std::array<Slot, slots> transmit{}, receive{};
    u8 tx_read = 0, rx_write = 0;  // the interrupt's: the slots last played from and stored into
    u8 tx_write = 0, rx_read = 0;  // the tasklet's: the slots last finished with
    u8 CheckRx = 0, CheckTx = 0;   // the DMA periods last copied
    u8 TxDepth = 0;
    i8 tx_adjustment = 0;   // blocks to take out of the queue (or, negative, to add) after a change of depth
    i32 frame_balance = 0;  // blocks received less blocks sent
    u32 dsp_priority = 0;
};

// The codec driver's state.
struct SiLabs3052 {
    std::array<u8, 134> config_space{};
    AFEResources resources{};
    u8 tx_period = 0, rx_period = 0;  // where the DMA is
    u8 irq_mask = 0;                  // as last written
    u32 clock_check_start = 0;        // microseconds

    std::optional<AFESampling> next_sampling;
    u32 next_sampling_due = 0;  // a period count
    i16 tx_gain = 0, rx_gain = 0;

    AFETestMode test_mode = AFETestMode::none;
    bool test_holds_line = false;
    i32 off_hook_periods = 0;  // 0 on hook, and once the calibration is over
    bool calibration_enabled = false;

    i16 loop_current = 0, baseline_current = 0, watched_current = 0;  // mA
    i32 steady_periods = 0;
    HandsetStatus handset = HandsetStatus::unchanged;
    bool current_override = false;
    bool surge_flag = false, surge_interrupt_wanted = false;
};

struct CardObject : AFECard {
    u16 vendor_id = 0, device_id = 0;
    PciIdentity pci{};
    ConfigSpaceAccess config_space = nullptr;
    AFEDriverOps* ops = nullptr;

    AFEPowerMode power_mode = AFEPowerMode::unset;
    AFESampling sampling;
    bool dma_running = false;
    u32 period_count = 0;

    SiLabs3052 chip;
    BlockCache cache;
};

// Fills the driver table for the card and opens its driver. False for a card that it does not know.
bool aInit(AFEDriverOps& ops, CardObject& card, ConfigSpaceAccess config_space, AFEControl audio_control,
           const PciIdentity& pci, u32& dma_size);

void InitCacheBuffer(CardObject& card, u8 check_tx, u8 check_rx);

// The interrupt's side.
void ReadDMA(CardObject& card);
void WriteDMA(CardObject& card);

// The pump's side. Reading and writing move no index: FlushCasheBuf ends the block.
inline bool block_is_pending(const CardObject& card) { return card.cache.rx_read != card.cache.rx_write; }
bool CacheRead(CardObject& card, std::span<i16> block);
bool CacheWrite(CardObject& card, std::span<const i16> block);
AFEStatus GeneralControl(CardObject& card, AFEIoctlCode code, std::span<u8> argument);

// Several blocks at once. Both return the number of samples left over.
// No caller here: the pump moves one block a pass; these serve one that catches up on several.
std::size_t CacheReadFromApplication(CardObject& card, std::span<i16> samples);
std::size_t CacheWriteFromApplication(CardObject& card, std::span<const i16> samples);

}  // namespace k41
