#include "modem/datapump/shell/codec_registers.h"

#include <bit>

#include "modem/afe/si3052_registers.h"
#include "modem/datapump/shell/pump.h"

namespace k41::pump {
namespace {

enum class FrontEnd : u32 { first_pci = 4, si3052 = 6, ac97 = 8, hd_audio = 9 };

constexpr u32 ac97_line_config_1 = 0x5C, ac97_line_config_2 = 0x62;
constexpr u32 hd_audio_line_config_1 = 0x0D, hd_audio_line_config_2 = 0x0F;

// The DAA control word is laid out as the first codec's line-interface register, with one bit more: bit 7 is the
// si3052 driver's surge flag and a bit of the AC'97 codec's, and the first codec has no place for it.
constexpr u8 surge_flag = si3052::surge_flag;

// In the line configuration of the AC'97 and HD audio codecs the word's bits 1-3 and 6 sit one place higher and its
// bits 0 and 5 where they are; its bit 4 has no place. The register's bits 1 and 6 are its own, and the AC'97 codec
// takes the surge flag in bit 1.
constexpr u8 moved_up_one = 0x4E, in_place = 0x21;
constexpr u8 line_config_kept = 0x42, ac97_surge_switch = 0x02;

// The value of the si3052's DC termination register for each choice of the control word's bits 2 and 3.
constexpr u8 dc_terminations[] = {0x30, 0x70, 0x80, 0x82};
constexpr int dc_termination_shift = std::countr_zero(si3052::dc_termination_choice);

FrontEnd front_end(const L1Context& ctx) { return static_cast<FrontEnd>(ctx.afeConfig.front_end_type); }

u32 read(L1Context& ctx, RegisterSpace space, u32 number) {
    AFERegister reg{raw(space) | number, 0};
    AFEioctl(*ctx.afe, AFEIoctlCode::read_register, reg);
    return reg.value;
}

// Keeps the bits in `keep`. The line's settings move the current limits, so the configuration is read again.
void update(L1Context& ctx, u32 number, u32 keep, u32 bits) {
    const u32 kept = keep ? read(ctx, RegisterSpace::codec, number) & keep : 0;
    AFEioctl(*ctx.afe, AFEIoctlCode::write_register, AFERegister{raw(RegisterSpace::codec) | number, kept | bits});
    read_afe_config(ctx);
}

}  // namespace

CodecSnapshot getSiLabsRegs(L1Context& ctx) {
    constexpr CodecSnapshot numbers = {1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 19};
    CodecSnapshot snapshot{};
    if (front_end(ctx) != FrontEnd::first_pci) return snapshot;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (numbers[i] != 0) snapshot[i] = low_byte(read(ctx, RegisterSpace::plain, numbers[i]));
    }
    return snapshot;
}

std::array<u32, 4> getDMAMCDRegs(L1Context& ctx, RegisterSpace space, u32 index) {
    const auto& list = space == RegisterSpace::codec ? ctx.afeConfig.codec_registers : ctx.afeConfig.dma_registers;
    std::array<u32, 4> values{};
    for (u32& value : values) {
        if (index < list.size() && list[index] != 0) value = read(ctx, space, list[index]);
        ++index;
    }
    return values;
}

void write_daa_control(L1Context& ctx, u8 value, u8 reg) {
    const FrontEnd type = front_end(ctx);
    if (type == FrontEnd::first_pci) {
        update(ctx, reg, 0, value & ~surge_flag);
    } else if (type == FrontEnd::si3052) {
        // The word's choice of termination lands in the international register as well.
        using namespace si3052;
        update(ctx, international_control, international_kept, value & ~international_kept);
        update(ctx, dc_termination, dc_termination_kept,
               dc_terminations[(value & dc_termination_choice) >> dc_termination_shift]);
    } else {
        // The same switches, in other places.
        u32 bits = (value & moved_up_one) << 1 | (value & in_place);
        if (type == FrontEnd::ac97 && (value & surge_flag)) bits |= ac97_surge_switch;
        update(ctx, type == FrontEnd::hd_audio ? hd_audio_line_config_1 : ac97_line_config_1, line_config_kept, bits);
    }
}

void write_daa_termination(L1Context& ctx, u8 value, u8 reg) {
    constexpr u32 current_limit = 0x18;
    const FrontEnd type = front_end(ctx);
    if (type == FrontEnd::first_pci) {
        update(ctx, reg, 0, value);
    } else if (type != FrontEnd::si3052) {
        const u32 number = type == FrontEnd::hd_audio ? hd_audio_line_config_2 : ac97_line_config_2;
        update(ctx, number, ~current_limit, value & current_limit);
    }
}

}  // namespace k41::pump
