/*
 * Reads and writes pump variables by turning a DSP address into a mailbox command whose id depends
 * on memory space and bank. Address 0 sends nothing: a read returns the last reply and a write
 * reports success. Reads wait for data, writes only for a free mailbox.
 */
#include "modem/controller/transport/dsp_memory.h"

#include <bit>

namespace k41::controller {
namespace {

// Program addresses have 18 bits; everything above the first 32 K words is seen through a window in the upper half.
Command program_access(DpCommandId id, u32 address) {
    constexpr u16 window = 0x8000;
    // Bits 15 to 17 select the page, and word() cuts the address to 16 bits. Address 0x12345 is
    // page 2, so it goes out as 0xA345 with page byte 0x40.
    const u8 page = address >> 15 & 7;
    return Command(id).word(page ? address | window : address).word(page << 5);
}

}  // namespace

const CramMailbox& ReadDspMem(DspMemLocation location) {
    if (location.address == 0) return dsp_response_data;
    if (location.space == DspSpace::program) return ask_dsp(program_access(DpCommandId::pram_read, location.address));
    const auto id = location.address < dram_bank1 ? DpCommandId::dram_read : DpCommandId::dram_read_bank1;
    return ask_dsp(Command(id).word(location.address).word(0));
}

Command dsp_write_command(DspMemLocation location) {
    if (location.space == DspSpace::program) return program_access(DpCommandId::pram_write, location.address);
    const auto id = location.address < dram_bank1 ? DpCommandId::dram_write : DpCommandId::dram_write_bank1;
    return Command(id).word(location.address);
}

SendResult WriteDspMem(DspMemLocation location, std::span<const u16> words) {
    if (location.address == 0) return SendResult::sent;
    Command command = dsp_write_command(location);
    for (u16 word : words) command.word(word);
    return send_pkt_to_dsp(command, PacketWaitMode::none);
}

SendResult WriteDspMem(DspMemLocation location, std::initializer_list<u16> words) {
    return WriteDspMem(location, std::span(words.begin(), words.size()));
}

void write_tone_filter(std::size_t channel, const CallProgressToneParams& filter) {
    // The pump reloads the channel when the last word arrives.
    constexpr std::size_t words_per_write = 7;
    const auto words = std::bit_cast<std::array<u16, sizeof filter / sizeof(u16)>>(filter);
    // Each round passes all remaining words; Command keeps the seven that fit and the next round
    // starts at the eighth. Order matters, as the last word triggers the reload.
    for (u32 first = 0; first < words.size(); first += words_per_write)
        WriteDspMem({tone_params_address[channel] + first}, std::span(words).subspan(first));
}

void write_tone_levels(std::size_t channel, u16 on_level, u16 off_level) {
    WriteDspMem({tone_levels_address[channel]}, {on_level, off_level});
}

}  // namespace k41::controller
