#include "modem/datapump/shell/memory_map.h"

#include <algorithm>

#include "modem/cram/dsp_memory.h"
#include "modem/datapump/pcm/controller_view.h"
#include "modem/datapump/shell/codec_registers.h"
#include "modem/datapump/shell/pump.h"
#include "modem/datapump/v34/controller_view.h"
#include "modem/services/wrappers.h"

namespace k41::pump {
namespace {

constexpr u32 row_words = mailbox_capacity / 2;

namespace pram {
constexpr u32 spare_words = 0x100;
constexpr u32 connect_history = 0x1500;
constexpr u32 tx_level = 0x1687;
constexpr u32 codec_snapshot = 0x1820, codec_snapshot_end = 0x1828;
constexpr u32 daa_termination = DspMem::daa_termination.address, daa_control = DspMem::daa_control.address;
}  // namespace pram

namespace dram {
constexpr u32 flag_count = DspMem::received_flag_count.address;
constexpr u32 rx_level = DspMem::rx_level.address, rx_level_report = 0xE2;
constexpr u32 unused = 0xE4;
constexpr u32 voice_spare = 0x33, voice_levels = DspMem::speakerphone_volume.address;
constexpr u32 dma_registers = 0x1900, codec_registers = 0x1980, registers_end = 0x1A00;
// A tone's parameters come in three writes, and the last one reloads its channel.
constexpr u32 tone_second_part = 7, tone_last_word = 14;
}  // namespace dram

void bind_rows(void (*bind_row)(CommRam&, u32, void*, u32), CommRam& cram, u32 address, std::span<u8> variable) {
    for (; !variable.empty(); address += row_words) {
        const u32 length = std::min<u32>(static_cast<u32>(variable.size()), mailbox_capacity);
        bind_row(cram, address, variable.data(), length);
        variable = variable.subspan(length);
    }
}

void bind_call_progress(CommRam& cram, CallProgressState& progress) {
    for (u32 i = 0; i < progress.tone_levels.size(); ++i) {
        bind_dram(cram, tone_levels_address[0] + 2 * i, bytes_of(progress.tone_levels[i]));
    }
    for (u32 i = 0; i < progress.tone_params.size(); ++i) {
        const std::span<u8> params = bytes_of(progress.tone_params[i]);
        for (const u32 word : {0u, dram::tone_second_part, dram::tone_last_word}) {
            const u32 words = word == dram::tone_last_word ? 1 : dram::tone_second_part;
            bind_dram(cram, tone_params_address[i] + word, params.subspan(2 * word, 2 * words));
        }
    }
}

u32 dram_address(const DpReplyBuffer& command) {
    const auto id = static_cast<DpCommandId>(command.id);
    const bool bank1 = id == DpCommandId::dram_read_bank1 || id == DpCommandId::dram_write_bank1;
    return command.word(0) + (bank1 ? dram_bank1 : 0);
}

std::span<u8> variable_of(const DspMemMapEntry& row) { return {static_cast<u8*>(row.variable), row.length}; }

// Stores what the command carries, as far as the row reaches. Writes are not answered.
void store(DpReplyBuffer& command, int data_offset, const DspMemMapEntry& row) {
    const int count = std::clamp<int>(command.length - data_offset, 0, static_cast<int>(row.length));
    std::copy_n(&command.payload[data_offset], count, variable_of(row).begin());
    command.id = raw(DpReplyId::none);
}

// The addresses that are computed go through the scratch variable, to which they are all bound.
void compute_pram(L1Context& ctx, u32 address) {
    if (address == pram::codec_snapshot || address == pram::codec_snapshot_end) {
        const CodecSnapshot snapshot = getSiLabsRegs(ctx);
        const auto wanted = bytes_of(snapshot).subspan(2 * (address - pram::codec_snapshot));
        std::copy_n(wanted.begin(), std::min(wanted.size(), ctx.scratch.size()), ctx.scratch.begin());
    }
}

void compute_dram(L1Context& ctx, u32 address) {
    compute_v34_dram(ctx, address);
    if (address >= dram::dma_registers && address < dram::registers_end) {
        const bool codec = address >= dram::codec_registers;
        const u32 index = (address - (codec ? dram::codec_registers : dram::dma_registers)) / 2;
        const auto values = getDMAMCDRegs(ctx, codec ? RegisterSpace::codec : RegisterSpace::bridge, index);
        std::ranges::copy(bytes_of(values), ctx.scratch.begin());
    }
}

void after_pram_write(L1Context& ctx, u32 address) {
    note_v34_pram_write(ctx, address);
    if (address == pram::daa_control) write_daa_control(ctx, ctx.scratch[0], ctx.scratch[1]);
    if (address == pram::daa_termination) write_daa_termination(ctx, ctx.scratch[0], ctx.scratch[1]);
}

void after_dram_write(L1Context& ctx, u32 address) {
    if (address == dram::voice_levels) VoiceVolGainChange(ctx);
    note_v34_dram_write(ctx, address);
    for (int channel = 0; channel < std::ssize(tone_params_address); ++channel) {
        if (address != tone_params_address[channel] + dram::tone_last_word) continue;
        CallProgressFilt_SetUpdateFlag(ctx.callProgress.bank, channel);
    }
}

}  // namespace

void bind_pram(CommRam& cram, u32 address, std::span<u8> variable) {
    bind_rows(LY2InitPramReg, cram, address, variable);
}
void bind_dram(CommRam& cram, u32 address, std::span<u8> variable) {
    bind_rows(LY2InitDramReg, cram, address, variable);
}

void Ly2BindL1Ram(L1Context& ctx) {
    CommRam& cram = *ctx.cram;
    const std::span<u8> scratch = ctx.scratch;
    KdPrintf("[DBG] Ly2BindL1Ram started\n");

    bind_pram(cram, pram::spare_words, bytes_of(ctx.spareWords[0]));
    bind_pram(cram, pram::spare_words + 1, bytes_of(ctx.spareWords[1]));
    bind_pram(cram, pram::connect_history, bytes_of(ctx.connectHistory));
    bind_pram(cram, pram::tx_level, bytes_of(ctx.connect.txLevel));
    bind_pram(cram, pram::codec_snapshot, scratch);
    bind_pram(cram, pram::codec_snapshot_end, scratch.first(2));
    bind_pram(cram, pram::daa_control, scratch.first(6));
    bind_pram(cram, pram::daa_termination, scratch.first(6));

    bind_dram(cram, dram::flag_count, bytes_of(ctx.urt.flagCount).first(2));
    bind_dram(cram, dram::rx_level, bytes_of(ctx.connect.rxLevelReport));
    bind_dram(cram, dram::rx_level_report, bytes_of(ctx.connect.rxLevelReport));
    bind_dram(cram, dram::voice_spare, bytes_of(ctx.voice.spare_word));
    bind_dram(cram, dram::voice_levels, bytes_of(ctx.voice.level_word));
    bind_dram(cram, dram::unused, scratch.first(2));
    for (u32 address = dram::dma_registers; address < dram::registers_end; address += row_words) {
        bind_dram(cram, address, scratch);
    }
    bind_call_progress(cram, ctx.callProgress);
    bind_v34_memory(ctx);
    bind_pcm_memory(ctx);
    KdPrintf("[DBG] Ly2BindL1Ram stopped\n");
}

void ModemPRAMRead(L1Context& ctx) {
    const DspMemMapEntry* row = LY2FindPRAMreg(*ctx.cram, ctx.reply.word(0));
    if (!row) return;
    compute_pram(ctx, row->address);
    ctx.reply.set(DpReplyId::pram_data, variable_of(*row));
}

void ModemDRAMRead(L1Context& ctx) {
    const DspMemMapEntry* row = LY2FindDRAMreg(*ctx.cram, dram_address(ctx.reply));
    if (!row) return;
    compute_dram(ctx, row->address);
    ctx.reply.set(DpReplyId::dram_data, variable_of(*row));
}

void ModemPRAMWrite(L1Context& ctx) {
    constexpr int header = 4;
    DpReplyBuffer& command = ctx.reply;
    if (command.length > header &&
        write_qc_profile(ctx, command.word(0), std::span(command.payload).first(command.length).subspan(header))) {
        command.id = raw(DpReplyId::none);
        return;
    }
    const DspMemMapEntry* row = LY2FindPRAMreg(*ctx.cram, ctx.reply.word(0));
    if (!row) return;
    store(command, header, *row);
    after_pram_write(ctx, row->address);
}

void ModemDRAMWrite(L1Context& ctx) {
    const DspMemMapEntry* row = LY2FindDRAMreg(*ctx.cram, dram_address(ctx.reply));
    if (!row) return;
    store(ctx.reply, 2, *row);
    after_dram_write(ctx, row->address);
}

}  // namespace k41::pump
