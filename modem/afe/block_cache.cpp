// The block cache: the copies to and from the DMA rings, and the pump's turn on each block.
#include <algorithm>
#include <atomic>

#include "modem/afe/card.h"
#include "modem/common/fixed_point.h"
#include "modem/services/wrappers.h"

namespace k41 {
namespace {

constexpr u8 default_tx_depth = 3;
constexpr u8 shortest_tx_delay = 2, longest_tx_delay = 6;

constexpr u8 slot_after(int slot, int steps = 1) { return static_cast<u8>((slot + steps) % BlockCache::slots); }
// Adding dma_periods keeps the sum from going negative, so one step back from period 0 is (0 + 32
// - 1) % 32 = 31.
constexpr u8 period_after(int period, int steps = 1) {
    return static_cast<u8>((period + dma_periods + steps) % dma_periods);
}

// Periods lie end to end at the current block size, not the largest, so the block size must not
// change while the ring runs.
std::span<i32> period_of(const CardObject& card, const platform::DmaBuffer& ring, int period) {
    return {static_cast<i32*>(ring.memory) + period * card.sampling.block, card.sampling.block};
}

// The interrupt plays every slot up to the write index as soon as it sees it move, so a slot is filled first and the
// index moved after, in that order.
void hand_over(u8& index) { std::atomic_ref(index).store(slot_after(index), std::memory_order_release); }

AFEStatus FlushCasheBuf(CardObject& card) {
    BlockCache& cache = card.cache;
    cache.rx_read = slot_after(cache.rx_read);
    hand_over(cache.tx_write);
    // A negative adjustment deepens the queue: each step queues one slot of silence, which puts
    // the blocks after it one period later. WriteDMA works off the positive ones.
    for (; cache.tx_adjustment < 0; ++cache.tx_adjustment) {
        cache.transmit[slot_after(cache.tx_write)].fill(0);
        hand_over(cache.tx_write);
    }
    return AFEStatus::ok;
}

AFEStatus SetTxDelay(CardObject& card, u8 delay) {
    if (delay < shortest_tx_delay || delay > longest_tx_delay) return AFEStatus::refused;
    // The Ioctl changes TxDepth, so the old depth is read first. From depth 3, a delay of 4 gives
    // depth 5 and an adjustment of 3 - 5 = -2. It is added, so that an earlier change not yet
    // worked off still counts.
    const int old_depth = card.cache.TxDepth;
    if (card.ops->Ioctl(card, AFEIoctlCode::set_tx_depth, bytes_of(delay)) != AFEStatus::ok) return AFEStatus::refused;
    card.cache.tx_adjustment += static_cast<i8>(old_depth - card.cache.TxDepth);
    return AFEStatus::ok;
}

AFEStatus SetDSPPriority(CardObject& card, u32 priority) {
    card.cache.dsp_priority = priority;
    return AFEStatus::ok;
}

// Settles at 1 - TxDepth, -2 at the default depth, because the queue was sent ahead; each block
// that the pump is late adds one.
i32 GetLostNumber(const CardObject& card) { return card.cache.frame_balance; }

}  // namespace

// Writes the indexes of both sides, so StartDMA calls it before it enables the DMA. With 31 given
// as the last period copied, copying starts at period 0, and the queued slots 1 to 3 play as
// silence.
void InitCacheBuffer(CardObject& card, u8 check_tx, u8 check_rx) {
    BlockCache& cache = card.cache;
    for (auto& slot : cache.transmit) slot.fill(0);  // what was waiting belongs to the old format
    cache.frame_balance = 0;
    cache.dsp_priority = 0;
    cache.tx_read = cache.rx_write = cache.rx_read = 0;
    cache.tx_write = cache.TxDepth = default_tx_depth;
    cache.CheckTx = check_tx;
    cache.CheckRx = check_rx;
    cache.tx_adjustment = 0;
    KdPrintf("InitCacheBuffer pco->CacheData.TxDepth %d pco->CacheData.CheckTx %d pco->CacheData.CheckRx %d \n",
             cache.TxDepth, cache.CheckTx, cache.CheckRx);
}

// Takes in each period finished since the last call: with CheckRx at 4 and the DMA in period 8 it
// copies 5, 6 and 7. At least one must be finished on entry, or the loop goes round the whole
// ring.
void ReadDMA(CardObject& card) {
    BlockCache& cache = card.cache;
    do {
        cache.CheckRx = period_after(cache.CheckRx);
        const u8 slot = slot_after(cache.rx_write);
        std::ranges::transform(period_of(card, card.chip.resources.receive, cache.CheckRx), cache.receive[slot].begin(),
                               [](i32 word) { return wrap16(word); });
        cache.rx_write = slot;
        ++cache.frame_balance;
    } while (period_after(cache.CheckRx) != card.chip.rx_period);
}

void WriteDMA(CardObject& card) {
    BlockCache& cache = card.cache;
    const platform::DmaBuffer& ring = card.chip.resources.transmit;
    // A positive adjustment shortens the queue: stepping back makes the next block overwrite the
    // last one sent, which the balance then counts as taken back.
    for (; cache.tx_adjustment > 0; --cache.tx_adjustment) {
        cache.CheckTx = period_after(cache.CheckTx, -1);
        ++cache.frame_balance;
    }

    // If the pump falls behind, the line gets silence and not the last lap again.
    std::ranges::fill(period_of(card, ring, period_after(card.chip.tx_period, -1)), 0);

    while (cache.tx_read != cache.tx_write) {
        cache.tx_read = slot_after(cache.tx_read);
        cache.CheckTx = period_after(cache.CheckTx);
        std::copy_n(cache.transmit[cache.tx_read].begin(), card.sampling.block,
                    period_of(card, ring, cache.CheckTx).begin());
        --cache.frame_balance;
    }

    // A whole lap of the cache that went by unserved cannot be seen in its indexes: skip it in the ring too.
    while (cache.TxDepth + cache.frame_balance > BlockCache::slots) {
        // At depth 3 the balance rests at -2. Sixteen unserved blocks raise it to 14, and 3 + 14 =
        // 17 is over 16, so it returns to -2 and CheckTx jumps 16 periods.
        cache.frame_balance -= BlockCache::slots;
        cache.CheckTx = period_after(cache.CheckTx, BlockCache::slots);
    }
}

bool CacheRead(CardObject& card, std::span<i16> block) {
    const auto& slot = card.cache.receive[slot_after(card.cache.rx_read)];
    if (block.size() > slot.size()) return false;
    std::copy_n(slot.begin(), block.size(), block.begin());
    return true;
}

bool CacheWrite(CardObject& card, std::span<const i16> block) {
    auto& slot = card.cache.transmit[slot_after(card.cache.tx_write)];
    if (block.size() > slot.size()) return false;
    std::ranges::copy(block, slot.begin());
    return true;
}

// Walks a local slot number and leaves rx_read alone. With blocks of 96, a span of 250 samples
// takes two blocks and 58 are left over.
std::size_t CacheReadFromApplication(CardObject& card, std::span<i16> samples) {
    const std::size_t block = card.sampling.block;
    for (u8 slot = card.cache.rx_read; samples.size() >= block; samples = samples.subspan(block)) {
        slot = slot_after(slot);
        std::copy_n(card.cache.receive[slot].begin(), block, samples.begin());
    }
    return samples.size();
}

// The slots filled here wait until FlushCasheBuf has moved the write index over them, one call for
// each.
std::size_t CacheWriteFromApplication(CardObject& card, std::span<const i16> samples) {
    const std::size_t block = card.sampling.block;
    for (u8 slot = card.cache.tx_write; samples.size() >= block; samples = samples.subspan(block)) {
        slot = slot_after(slot);
        std::copy_n(samples.begin(), block, card.cache.transmit[slot].begin());
    }
    return samples.size();
}

AFEStatus GeneralControl(CardObject& card, AFEIoctlCode code, std::span<u8> argument) {
    using enum AFEIoctlCode;
    switch (code) {
    case frame_balance: return answer_with(argument, GetLostNumber(card));
    case end_of_block: return with_argument<u32>(argument, [&](u32) { return FlushCasheBuf(card); });
    case tx_delay: return with_argument<u8>(argument, [&](u8 delay) { return SetTxDelay(card, delay); });
    case dsp_priority: return with_argument<u32>(argument, [&](u32 value) { return SetDSPPriority(card, value); });
    default: return AFEStatus::refused;
    }
}

}  // namespace k41
