#include "modem/cram/comm_ram.h"

#include <algorithm>
#include <memory>

#include "modem/common/bytes.h"
#include "modem/services/wrappers.h"

namespace k41 {
namespace {

using enum CommRamRegister;

constexpr int call_waiting_words = 4;

void signal_host(CommRam& cram) {
    if (cram.hostInterrupt) cram.hostInterrupt(&cram);
}

// Both copy what fits, and say how much that was.
u8 put(CommRam& cram, CommRamRegister first, std::size_t capacity, std::span<const u8> data) {
    const std::size_t count = std::min(data.size(), capacity);
    std::ranges::copy(data.first(count), &cram[first]);
    return static_cast<u8>(count);
}

u8 take(CommRam& cram, CommRamRegister first, std::size_t length, std::span<u8> data) {
    const std::size_t count = std::min(length, data.size());
    std::ranges::copy(cram.bytes(first, count), data.begin());
    return static_cast<u8>(count);
}

const DspMemMapEntry* find(std::span<const DspMemMapEntry> map, int count, u32 address) {
    const auto rows = map.first(count);
    const auto row = std::ranges::find(rows, address, &DspMemMapEntry::address);
    return row == rows.end() ? nullptr : &*row;
}

void bind(std::span<DspMemMapEntry> map, int& count, const DspMemMapEntry& row) {
    if (count < std::ssize(map) && !find(map, count, row.address)) map[count++] = row;
}

}  // namespace

CommRam* LY2CreateCRAM() {
    auto* memory = static_cast<CommRam*>(linux_kmalloc(sizeof(CommRam)));
    return memory ? std::construct_at(memory) : nullptr;
}

void LY2DestroyCRAM(CommRam* cram) { linux_kfree(cram); }

void LY2InitializeCRAM(CommRam& cram, CramInterrupt hostInterrupt, CramInterrupt dspDoorbell) {
    cram.registers = {};
    cram.dramCount = cram.pramCount = 0;
    cram.hostInterrupt = hostInterrupt;
    cram.dspDoorbell = dspDoorbell;
    cram[relays] = relay_bit::hook;
}

void LY2SetInterrupt(CommRam& cram, CommRamRegister doorbell, CramInterrupt handler) {
    if (doorbell == dsp_doorbell) cram.dspDoorbell = handler;
    if (doorbell == host_doorbell) cram.hostInterrupt = handler;
}

CramInterrupt LY2GetInterrupt(const CommRam& cram, CommRamRegister doorbell) {
    if (doorbell == dsp_doorbell) return cram.dspDoorbell;
    return doorbell == host_doorbell ? cram.hostInterrupt : nullptr;
}

void LY2WriteRegister(CommRam& cram, CommRamRegister reg, u8 value) {
    if (reg == dsp_doorbell) {
        if (cram.dspDoorbell) cram.dspDoorbell(&cram);
    } else if (reg == host_doorbell && (cram[interrupt_enable] & host_interrupt_enable)) {
        signal_host(cram);
    } else {
        cram[reg] = value;
    }
}

u8 LY2ReadRegister(const CommRam& cram, CommRamRegister reg) { return reg >= dsp_doorbell ? 0 : cram[reg]; }

void LY2SetCWCIDMem(CommRam& cram, int index, i16 value) {
    if (index >= 0 && index < call_waiting_words) store_le16(&cram[call_waiting + 2 * index], static_cast<u16>(value));
}

void LY2SetLocalPhoneOffhookStatus(CommRam& cram, bool off_hook) {
    cram[relays] = static_cast<u8>((cram[relays] & ~relay_bit::local_phone) | (off_hook ? 0 : relay_bit::local_phone));
}

bool LY2SetMailboxPacket(CommRam& cram, DpReplyId id, std::span<const u8> payload) {
    if (cram[reply_id] != 0) return false;
    put(cram, reply_payload, mailbox_capacity, payload);
    store_le16(&cram[reply_length], low_byte(static_cast<unsigned>(payload.size())));
    store_le16(&cram[reply_id], raw(id));
    signal_host(cram);
    return true;
}

bool LY2GetMailboxPacket(CommRam& cram, CramMailbox& command) {
    if (cram[command_id] == 0) return false;
    command = {.id = cram[command_id]};
    command.length = take(cram, command_payload, cram[command_length], command.payload);
    cram[command_id] = 0;
    signal_host(cram);
    return true;
}

bool LY2SetIsReady(const CommRam& cram) { return cram[rx_length] == 0 && cram[rx_status] == 0; }

bool LY2SetDataPacket(CommRam& cram, RxWindowStatus status, std::span<const u8> data) {
    if (!LY2SetIsReady(cram)) return false;
    cram[rx_length] = put(cram, rx_data, data_window_capacity, data);
    cram[rx_status] = raw(status);
    signal_host(cram);
    return true;
}

bool LY2GetDataPacket(CommRam& cram, CramDataPacket& packet) {
    const u8 length = cram[tx_length];
    if (length == 0 && cram[tx_status] == 0) return false;
    packet.status = cram[tx_status];
    packet.length = take(cram, tx_data, length == status_only_length ? 0 : length, packet.data);
    cram[tx_length] = cram[tx_status] = 0;
    signal_host(cram);
    return true;
}

void LY2CleanData(CommRam& cram) { cram[rx_length] = cram[rx_status] = cram[tx_length] = cram[tx_status] = 0; }

bool LY2SetVocoderPacket(CommRam& cram, u8 id, std::span<const u8> data) {
    if (cram[vocoder_rx_id] != 0 && cram[vocoder_rx_length] != 0) return false;
    cram[vocoder_rx_length] = put(cram, vocoder_rx_data, vocoder_capacity, data);
    cram[vocoder_rx_id] = id;
    signal_host(cram);
    return true;
}

bool LY2GetVocoderPacket(CommRam& cram, VocoderPacket& packet) {
    if (cram[vocoder_tx_id] == 0 && cram[vocoder_tx_length] == 0) return false;
    packet.id = cram[vocoder_tx_id];
    packet.length = take(cram, vocoder_tx_data, cram[vocoder_tx_length], packet.data);
    cram[vocoder_tx_id] = cram[vocoder_tx_length] = 0;
    signal_host(cram);
    return true;
}

void LY2InitDramReg(CommRam& cram, u32 address, void* variable, u32 length) {
    bind(cram.dramEntries, cram.dramCount, {address, variable, length});
}

void LY2InitPramReg(CommRam& cram, u32 address, void* variable, u32 length) {
    bind(cram.pramEntries, cram.pramCount, {address, variable, length});
}

const DspMemMapEntry* LY2FindDRAMreg(const CommRam& cram, u32 address) {
    return find(cram.dramEntries, cram.dramCount, address);
}

const DspMemMapEntry* LY2FindPRAMreg(const CommRam& cram, u32 address) {
    return find(cram.pramEntries, cram.pramCount, address);
}

}  // namespace k41
