// What a ring of the doorbell does: follow the power register, run the pending command, and answer it.
#include <algorithm>

#include "modem/datapump/pcm/controller_view.h"
#include "modem/datapump/shell/commands.h"
#include "modem/datapump/shell/memory_map.h"
#include "modem/datapump/shell/pump.h"
#include "modem/datapump/v34/controller_view.h"

namespace k41::pump {
namespace {

using enum DpCommandId;

struct L2Command {
    DpCommandId id;
    PumpFunction handler;
};

// clang-format off
constexpr L2Command l2CommandTbl[] = {
    {pram_read,           ModemPRAMRead},
    {dram_read,           ModemDRAMRead},
    {dram_read_bank1,     ModemDRAMRead},
    {pram_write,          ModemPRAMWrite},
    {dram_write,          ModemDRAMWrite},
    {dram_write_bank1,    ModemDRAMWrite},
    {init,                ModemInit},
    {init_usart,          ModemInitUsart},
    {set_rate_word,       ModemSetRateWord},
    {init_call_progress,  ModemInitCallProgress},
    {config_dial,         ModemConfigDial},
    {dial_digit,          ModemDialDigit},
    {connect,             ModemConnectHandler},
    {retrain,             ModemRetrain},
    {renegotiate,         ModemRenegotiate},
    {analog_loopback,     ModemALB},
    {get_bit_rate,        ModemGetBitRate},
    {get_mode,            ModemGetMode},
    {fax_configure,       ModemFaxConfigure},
    {fax_rts_off,         ModemFaxRTSoff},
    {fax_rts_on,          ModemFaxRTSon},
    {fax_configure_v34,   ModemFaxConfigureV34},
    {set_tx_level,        ModemSetTXLevel},
    {send_tone,           ModemSendTone},
    {speaker,             ModemSpeaker},
    {get_pcm_info,        ModemGetPCMInfo},
    {set_max_line_rate,   ModemSetMaxLineRate},
    {set_dtmf_levels,     ModemSetDTMFlevels},
    {clear_data_buffer,   ModemClearDataBuf},
    {v34_configure,       ModemV34Configure},
    {get_v34_info,        ModemGetV34Info},
    {cid_relay,           ModemCidRelay},
    {get_version,         ModemGetVersion},
    {voice_mode_init,     ModemVceModeInit},
    {voice_set_params,    ModemVceSetParams},
    {voice_task_config,   ModemVceTaskConfig},
    {voice_to_data_mode,  ModemVceGoToDataMode},
    {voice_audio_level,   ModemVceSetAudioLevel},
    {voice_pgc_init,      ModemVcePgcInit},
    {speakerphone_enable, ModemSpPhoneEnable},
    {hold_tx_data,        ModemHoldTxData},
    {v92_control,         ModemV92Control},
    {pcm_image_loaded,    ModemPCMImageLoaded},
    {init_cw_parameter,   ModemInitCWParameter},
};
// clang-format on

PumpFunction handler_of(DpCommandId id) {
    const auto* row = std::ranges::find(l2CommandTbl, id, &L2Command::id);
    return row == std::end(l2CommandTbl) ? ModemNop : row->handler;
}

void powerModesHandler(L1Context& ctx) {
    using enum PumpPowerMode;
    AFEContext& afe = *ctx.afe;
    const auto mode = static_cast<PumpPowerMode>((*ctx.cram)[CommRamRegister::power]);
    if (mode == ctx.powerMode || mode < d0 || mode > d3) return;

    if (mode == d0 && ctx.powerMode == d3) AFEaudioOpen(afe);
    if (mode != d0 && afe.caller_id_mode) AFEsetCallerId(afe, 0);
    if (mode == d3) AFEaudioClose(afe);
    AFEsetPowerMode(afe, static_cast<AFEPowerMode>(raw(mode) - raw(d0)));
    ctx.powerMode = mode;
}

}  // namespace

void ModemNop(L1Context& ctx) { ModemSetC0Ack(ctx, static_cast<DpCommandId>(ctx.reply.id)); }

void ModemTasks(L1Context& ctx) {
    powerModesHandler(ctx);

    CramMailbox command;
    if (!LY2GetMailboxPacket(*ctx.cram, command)) {
        // A ring without a command is the reset handshake: the controller waits for this register to clear.
        (*ctx.cram)[CommRamRegister::command_length] = 0;
        return;
    }

    DpReplyBuffer& reply = ctx.reply;
    reply = {command.payload, command.length, command.id};
    handler_of(static_cast<DpCommandId>(command.id))(ctx);
    if (reply.id != 0) send_report(ctx, static_cast<DpReplyId>(reply.id), std::span(reply.payload).first(reply.length));
}

}  // namespace k41::pump
