// The shared communication memory: all that the controller and the data pump know of each other.
//
// The controller reads and writes the register file directly. The pump goes through the LY2 functions, which keep the
// handshakes: a mailbox belongs to its reader while its id is non-zero, a window while its length or status is, and
// every change the pump makes to either interrupts the controller.
#pragma once

#include <array>
#include <span>

#include "modem/common/types.h"
#include "modem/cram/packets.h"
#include "modem/cram/registers.h"

namespace k41 {

struct CommRam;
using CramInterrupt = void (*)(CommRam*);

// One DSP address, and the pump variable behind it.
struct DspMemMapEntry {
    u32 address = 0;
    void* variable = nullptr;
    u32 length = 0;  // bytes
};

struct CommRam {
    CramInterrupt hostInterrupt = nullptr;
    CramInterrupt dspDoorbell = nullptr;
    int dramCount = 0;
    int pramCount = 0;
    std::array<u8, cram_size> registers{};
    std::array<DspMemMapEntry, 128> dramEntries{};
    std::array<DspMemMapEntry, 256> pramEntries{};

    // Plain access: no doorbell rings.
    u8& operator[](CommRamRegister reg) { return registers[static_cast<u8>(reg)]; }
    u8 operator[](CommRamRegister reg) const { return registers[static_cast<u8>(reg)]; }
    std::span<u8> bytes(CommRamRegister first, std::size_t count) { return {&(*this)[first], count}; }
};

CommRam* LY2CreateCRAM();  // may sleep; null when there is no memory
void LY2DestroyCRAM(CommRam* cram);
void LY2InitializeCRAM(CommRam& cram, CramInterrupt hostInterrupt, CramInterrupt dspDoorbell);
inline u8* LY2GetMappedComram(CommRam& cram) { return cram.registers.data(); }
// No caller here for these two: LY2InitializeCRAM sets both handlers once; they serve a driver that changes them.
void LY2SetInterrupt(CommRam& cram, CommRamRegister doorbell, CramInterrupt handler);
CramInterrupt LY2GetInterrupt(const CommRam& cram, CommRamRegister doorbell);

// Registers. The first pair knows the doorbells.
void LY2WriteRegister(CommRam& cram, CommRamRegister reg, u8 value);
// No caller here: both halves read registers with LY2GetCramReg.
u8 LY2ReadRegister(const CommRam& cram, CommRamRegister reg);
inline void LY2SetCramReg(CommRam& cram, CommRamRegister reg, u8 value) { cram[reg] = value; }
inline u8 LY2GetCramReg(const CommRam& cram, CommRamRegister reg) { return cram[reg]; }
void LY2SetCWCIDMem(CommRam& cram, int index, i16 value);
inline u8 LY2GetCWCIDFlag(const CommRam& cram) { return cram[CommRamRegister::call_waiting_flag]; }
void LY2SetLocalPhoneOffhookStatus(CommRam& cram, bool off_hook);

// Whole packets. A Set fails while the controller has not taken the last one, a Get when there is none.
bool LY2SetMailboxPacket(CommRam& cram, DpReplyId id, std::span<const u8> payload);
bool LY2GetMailboxPacket(CommRam& cram, CramMailbox& command);
bool LY2SetDataPacket(CommRam& cram, RxWindowStatus status, std::span<const u8> data);
bool LY2GetDataPacket(CommRam& cram, CramDataPacket& packet);
// The vocoder window has no user here (the tests fill it): it serves a pump that codes voice in packets of its own.
bool LY2SetVocoderPacket(CommRam& cram, u8 id, std::span<const u8> data);
bool LY2GetVocoderPacket(CommRam& cram, VocoderPacket& packet);

bool LY2SetIsReady(const CommRam& cram);  // the receive window is free
void LY2CleanData(CommRam& cram);         // empties both line-data windows
inline u8 LY2GetDataLength(const CommRam& cram) { return cram[CommRamRegister::tx_length]; }
inline TxWindowStatus LY2GetDataStatus(const CommRam& cram) {
    return static_cast<TxWindowStatus>(cram[CommRamRegister::tx_status]);
}

// The DSP memory maps. The first binding of an address wins; an address without one is ignored.
void LY2InitDramReg(CommRam& cram, u32 address, void* variable, u32 length);
void LY2InitPramReg(CommRam& cram, u32 address, void* variable, u32 length);
const DspMemMapEntry* LY2FindDRAMreg(const CommRam& cram, u32 address);
const DspMemMapEntry* LY2FindPRAMreg(const CommRam& cram, u32 address);

}  // namespace k41
