// The commands that query the pump and work its levels, tones, speaker, relays and request-to-send line.
#include <algorithm>

#include "modem/common/fixed_point.h"
#include "modem/datapump/pcm/controller_view.h"
#include "modem/datapump/shell/commands.h"
#include "modem/datapump/shell/pump.h"

namespace k41::pump {
namespace {

constexpr std::array<u16, 4> pump_version = {2, 60, 80, 0};

i16 tx_level_of(u16 amplitude) {
    constexpr i16 otherwise = -9;
    const auto found = std::ranges::find(tx_level_amplitudes, amplitude);
    return found == tx_level_amplitudes.end() ? otherwise : wrap16(tx_level_amplitudes.begin() - found);
}

void start_tone(L1Context& ctx, u16 first, u16 second, bool at_tx_level) {
    if (ctx.voiceActive) {  // which runs at 8000 Hz, where the steps are for 9600
        first = static_cast<u16>(first * 1229 >> 10);
        second = static_cast<u16>(second * 1229 >> 10);
    }
    if (at_tx_level) {
        ctx.dial.high.level = AFEgetPeakLevel(*ctx.afe, ctx.connect.txLevel);
        ModemDialDigit_TT(ctx, first, second);
    } else {
        ModemDialDigit_TT(ctx, second, first);
    }
}

void stop_caller_id(L1Context& ctx) {
    const bool path_still_watched =
        (ctx.cwCidOptions & line_watch::line_in_use) && ctx.callProgress.type == CallProgressType::on_hook;
    ctx.callerIdOn = false;
    if (!path_still_watched && ctx.afe->caller_id_mode) AFEsetCallerId(*ctx.afe, 0);
}

void start_caller_id(L1Context& ctx, CallerIdType type) {
    ctx.callerIdOn = true;
    if (!ctx.afe->caller_id_mode) AFEsetCallerId(*ctx.afe, 1);
    CallerIDInit(ctx, type);
}

// The interrupted call will be retrained, so its parameters must survive. The gain starts locked, lest the silence
// before the message wind it up.
void start_call_waiting_id(L1Context& ctx, CallerIdType type) {
    const ConnectParams call = ctx.connect;
    ctx.callProgress.type = CallProgressType::call_waiting;
    ctx.callerIdOn = true;
    CallerIDInit(ctx, type);
    ctx.connect = call;
    ctx.fskData.rx.agc.lock({.exponent = 5, .mantissa = 0x4000});
    ctx.callerId.agc_guard = 4;
    ModemStatusUpdate(*ctx.cram, PumpStatus::caller_id_relay);
}

}  // namespace

void ModemGetBitRate(L1Context& ctx) {
    const ConnectParams& connect = ctx.connect;
    RateCode rate = connect.maxRate;
    if (runs_v34(connect)) rate = v34_rate_code(ctx.v34.rx.decoder.params.rate);
    if (runs_pcm(ctx)) rate = RateCode::pcm;
    ctx.reply.set(DpReplyId::DP_DATA_RATE, bytes_of(rate));
}

void ModemGetMode(L1Context& ctx) {
    const Modulation modulation = ctx.connect.v34Fallback ? Modulation::v34 : ctx.connect.modulation;
    ctx.reply.set(DpReplyId::DP_MODE, bytes_of(modulation));
}

void ModemGetVersion(L1Context& ctx) {
    const struct {
        std::array<u16, 4> version;
        u16 front_end;
    } info = {pump_version, static_cast<u16>(ctx.afeConfig.front_end_type)};
    ctx.reply.set(DpReplyId::DP_VERSION_INFO, bytes_of(info));
}

void ModemRTSon(L1Context& ctx) { ctx.rts = true; }

// A transmitter in its data phase goes on to its closing rows; any other starts over. The row that opens the data
// phase may have run out in the block before, with the data row not yet entered: that row is over too, or the data
// would run on with nothing left to end them.
void ModemRTSoff(L1Context& ctx) {
    SeqState& transmitter = ctx.l1Block.txSeq.runs(FskTxSeqTbl) ? ctx.l1Block.txSeq : ctx.fax.faxTx;
    if (ctx.txEnding && transmitter.count == 0) ++transmitter.position;
    SeqCtrl(transmitter, ctx.txEnding ? SEQ_END_ENTRY : SEQ_ENTER_NEXT_RUN, 0);
    ctx.rts = ctx.txEnding = false;
}

void ModemFaxRTSon(L1Context& ctx) {
    ModemRTSon(ctx);
    ModemSetC0Ack(ctx, DpCommandId::fax_rts_on);
}

void ModemFaxRTSoff(L1Context& ctx) {
    ModemRTSoff(ctx);
    LY2FaxCdDropped(ctx);
    ModemSetC0Ack(ctx, DpCommandId::fax_rts_off);
}

void ModemSetTXLevel(L1Context& ctx) {
    ctx.connect.txLevel = tx_level_of(ctx.reply.word(0));
    ctx.connect.txLevelOption = ctx.reply.payload[2] & 1;
    ModemSetC0Ack(ctx, DpCommandId::set_tx_level);
}

void ModemSendTone(L1Context& ctx) {
    constexpr u8 use_tx_level = 0x04;
    const u8 control = ctx.reply.payload[4];
    if (control != 0) {
        start_tone(ctx, ctx.reply.word(0), ctx.reply.word(2), control & use_tx_level);
    } else if (ctx.dial.held) {
        end_dial_digit(ctx);
    }
    ModemSetC0Ack(ctx, DpCommandId::send_tone);
}

void ModemSpeaker(L1Context& ctx) {
    const u32 level = ctx.reply.payload[0] & 3;
    if ((ctx.profile.audio & PumpProfile::card_speaker) && !ctx.voiceActive) AFEsetSpeakerLevel(*ctx.afe, level);
    if (ctx.profile.audio & PumpProfile::host_speaker) {
        AFEaudioSetParams(*ctx.afe, {AFEAudioParameters::Item::render_volume, 0, level});
    }
    ModemSetC0Ack(ctx, DpCommandId::speaker);
}

void ModemClearDataBuf(L1Context& ctx) {
    ctx.reply.payload[0] ? UrtRxClear(ctx.urt) : UrtTxClear(ctx.urt);
    ModemSetC0Ack(ctx, DpCommandId::clear_data_buffer);
}

void ModemCidRelay(L1Context& ctx) {
    const auto type = static_cast<CallerIdType>(ctx.reply.payload[2]);
    switch (static_cast<CidRelayCommand>(ctx.reply.payload[0])) {
    case CidRelayCommand::off: stop_caller_id(ctx); break;
    case CidRelayCommand::on: start_caller_id(ctx, type); break;
    case CidRelayCommand::during_call: start_call_waiting_id(ctx, type); break;
    }
    ModemSetC0Ack(ctx, DpCommandId::cid_relay);
}

void ModemVceGoToDataMode(L1Context& ctx) {
    ModemStatusUpdate(*ctx.cram, PumpStatus::idle);
    returnToLegacy_DataPump(ctx);
    ModemNop(ctx);
}

void ModemInitCWParameter(L1Context& ctx) {
    const DpReplyBuffer& command = ctx.reply;
    if (command.length == 2) {
        ctx.cwCidOptions = command.payload[0];
    } else {
        ctx.cwDet.single_tone = {command.word(0), command.word(2)};
        ctx.cwDet.dual_tone = {command.word(4), command.word(6)};
    }
    ModemSetC0Ack(ctx, DpCommandId::init_cw_parameter);
}

}  // namespace k41::pump
