// The commands that start the pump, set up a connection and change it in mid-call.
#include "modem/datapump/lowspeed/v22/v22.h"
#include "modem/datapump/lowspeed/v32/v32.h"
#include "modem/datapump/pcm/controller_view.h"
#include "modem/datapump/pcm/pcm.h"
#include "modem/datapump/shell/commands.h"
#include "modem/datapump/shell/pump.h"

namespace k41::pump {
namespace {

constexpr int default_tx_level = -10;  // dBm
constexpr int default_tx_delay = 2;    // blocks
constexpr int highest_v34_index = v34_rate_index(RateCode::bps33600);

constexpr u8 field(u8 byte, int first_bit, int width = 1) { return byte >> first_bit & ((1 << width) - 1); }

// ---- Start-up.

void allocate_once(L1Context& ctx) {
    if (!ctx.workMemReady) ctx.workMemReady = QawInitAlloc(ctx.workMem);
}

// Nothing of a call may outlive it, except a copy of its parameters for the controller to read.
void dpRamInit(L1Context& ctx) {
    ctx.connect.callRxOctets = ctx.urt.rxOctets;
    ctx.connect.callRxBytes = ctx.urt.rxDataCount;
    ctx.connectHistory = ctx.connect;
    ctx.connect = {.txLevel = default_tx_level};
    ctx.hook.overCurrentCount = 0;
    ctx.faxParams = {};
    ctx.startup = {};
    ctx.callerIdOn = false;
    Ph2Clear(ctx);
    Ph3DClear(ctx);
    Ph3DTXClear(ctx);
    v90Ph3DClear(ctx);
    (*ctx.cram)[CommRamRegister::signal_quality] = quality_bits(SignalQuality::good);
}

void watchDogReset(L1Context& ctx) {
    const bool has_watchdog = ctx.afeConfig.options[1];
    u32 expired = 0;
    if (has_watchdog) AFEioctl(*ctx.afe, AFEIoctlCode::read_watchdog, expired);
    if (expired) AFEioctl(*ctx.afe, AFEIoctlCode::reset_watchdog);
}

void full_start_up(L1Context& ctx) {
    AFEContext& afe = *ctx.afe;
    AFEioctl(afe, AFEIoctlCode::test_mode, AFETestMode::none);
    AFEioctl(afe, AFEIoctlCode::set_rx_gain, i16{0});
    read_afe_config(ctx);
    AFESetManualCalibration(afe, 1);

    idle_sequencers(ctx);
    dpRamInit(ctx);
    ModemStatusUpdate(*ctx.cram, PumpStatus::idle);
    ModemStatusUpdate(*ctx.cram, status_bit::carrier, false);
    reset_call_progress(ctx);
    initP1Agc(ctx.front.agc, 7, 0x7FFF);
    if (!ctx.voiceActive) watchDogReset(ctx);
}

// ---- Connecting.

void set_own_v34_limit(ConnectParams& connect, RateCode rate) {
    (connect.originate ? connect.maxRateIndexCall : connect.maxRateIndexAnswer) = wrap16(v34_rate_index(rate));
}

void parseModemConnect(L1Context& ctx) {
    const auto& bytes = ctx.reply.payload;
    ConnectParams& connect = ctx.connect;
    connect.maxRate = static_cast<RateCode>(field(bytes[0], 0, 6));
    connect.rateOption = field(bytes[0], 6, 2);
    connect.modulation = static_cast<Modulation>(field(bytes[1], 0, 5));
    connect.v34Option = field(bytes[1], 6, 2);
    connect.lineOption = static_cast<CallingTone>(field(bytes[2], 0, 2));
    connect.originate = bytes[2] & start_bit::originate;
    connect.startup =
        static_cast<StartupKind>((bytes[2] & (start_bit::automode | start_bit::v8)) >> start_bit::startup_shift);
    connect.faxMode = bytes[2] & start_bit::fax;
    connect.v8bis = bytes[2] & start_bit::v8bis;
    connect.v8Done = bytes[3] & (option_bit::jm_received | option_bit::cm_received);
    connect.option3b = bytes[3] & option_bit::v23_sends_75;
    connect.option3c = bytes[3] & option_bit::retrain;
    connect.v34OptionA = field(bytes[5], 0);
    connect.v34OptionB = connect.v34OptionA ? field(bytes[5], 1, 2) : 0;
    connect.v34Fallback = false;
    ctx.callerIdOn = false;

    if (is_v34(connect.modulation)) {
        // Every V.34 connect starts the option word afresh: nothing that an earlier command left there outlives it.
        constexpr int v34_option_shift = 3;
        ctx.v34.ph2.straps.options =
            static_cast<u16>(connect.v34Option << v34_option_shift |
                             (connect.modulation == Modulation::v34 ? Ph2Straps::asymmetric : 0));
        const bool limited = v34_rate_index(connect.maxRate) != 0;
        connect.maxRateIndexCall = connect.maxRateIndexAnswer = limited ? highest_v34_index : 0;
        set_own_v34_limit(connect, connect.maxRate);
        connect.v34ExtFlag = connect.modulation == Modulation::v34;
    }
}

// V.22bis and everything below it know nothing of V.8, and have nothing to fall back to.
bool starts_fixed(const ConnectParams& connect) {
    if (connect.modulation == Modulation::bell103) return connect.startup == StartupKind::automode;
    return connect.modulation <= Modulation::v22bis;
}

void DataModeConnect(L1Context& ctx) {
    ConnectParams& connect = ctx.connect;
    ctx.l1Block.humFilterOn = true;
    if (connect.v8bis && connect.startup == StartupKind::fixed) return V8bisConfig(ctx);

    if (starts_fixed(connect)) connect.startup = StartupKind::fixed;
    if (connect.startup == StartupKind::automode) return Pn2330Config(ctx);
    if (connect.startup != StartupKind::fixed) return V8Config(ctx);
    // A Bell 103 answerer's carrier is its own answer tone.
    if (connect.modulation == Modulation::bell103 && !connect.originate) return FixedModeConfig(ctx);
    FmConfig(ctx);
}

void AutoModeConnect(L1Context& ctx) {
    const bool fax = ctx.connect.faxMode;
    fax ? FaxModeConnect(ctx) : DataModeConnect(ctx);
    ModemStatusUpdate(*ctx.cram, fax ? PumpStatus::fax_handshaking : PumpStatus::handshaking);
}

// False for a modulation that cannot be told to retrain.
bool start_retrain(L1Context& ctx) {
    switch (ctx.connect.modulation) {
    case Modulation::v32:
    case Modulation::v32bis: InitV32RT(ctx); return true;
    case Modulation::v34_symmetric:
    case Modulation::v34: ctx.v34.tx.loop_back ? V34configALB(ctx) : Ph2Retrain(ctx, RetrainType::full); return true;
    case Modulation::v90:
    case Modulation::v92:
        Ph2Control(ctx, Ph2ControlOp::short_phase2, false);
        Ph2Retrain(ctx, ctx.connect.v34Fallback ? RetrainType::fall_back : RetrainType::pcm);
        return true;
    default: return false;
    }
}

// ---- Fax.

void store_fax_mode(FaxParams& fax, u8 modulation, u8 rate, u8 flags) {
    fax.faxModulation = static_cast<FaxModulation>(modulation);
    fax.faxRate = static_cast<RateCode>(rate);
    fax.faxReceive = flags & fax_flag::receive;
    fax.faxTraining = flags & fax_flag::training;
}

void configure_fax_v21(L1Context& ctx) {
    FaxParams& fax = ctx.faxParams;
    if (!fax.faxReceive) {
        FskConfig(ctx, FskType::fax_transmit);
        set_framing(ctx, UrtMode::hdlc, UrtMode::hdlc);
    } else if (fax.v21Armed && fax.v21Heard) {
        start_rx(ctx, FskFaxRxSeqTbl, fsk_fax_receiving_row);  // it has the signal already
        ctx.fskData.rx.flags_reported = false;                 // but has not yet reported it as a carrier
    } else {
        FskConfig(ctx, FskType::fax_receive);
        set_framing(ctx, UrtMode::hdlc, UrtMode::fax_hdlc);
    }
}

// The far end may send a control frame where a page was expected.
void arm_v21_watch(L1Context& ctx) {
    ctx.faxParams.v21Armed = true;
    ctx.faxParams.v21Heard = false;
    FskConfig(ctx, FskType::fax_receive);
}

}  // namespace

void set_framing(L1Context& ctx, UrtMode transmit, UrtMode receive) {
    UrtTxInit(ctx.urt, *ctx.cram, transmit);
    UrtRxInit(ctx.urt, *ctx.cram, receive);
}

void ModemInit(L1Context& ctx) {
    const bool light = ctx.reply.payload[0] == 1;
    ctx.l1Block.humFilterOn = false;
    ctx.callProgress.hold_tone = false;
    ctx.connect.v92Resume = false;
    LY2CleanData(*ctx.cram);
    AFESetTxDelay(*ctx.afe, default_tx_delay);
    AFESetDSPPriority(*ctx.afe, 0);
    use_legacy_pump(ctx);
    allocate_once(ctx);
    if (!light) full_start_up(ctx);
    set_framing(ctx, UrtMode::async, UrtMode::async);
    ModemSetC0Ack(ctx, DpCommandId::init);
}

void ModemInitUsart(L1Context& ctx) {
    const auto& bytes = ctx.reply.payload;
    const auto mode = static_cast<UrtMode>(bytes[0]);
    const bool fax_frames =
        mode == UrtMode::hdlc && ctx.connect.faxMode && ctx.faxParams.faxModulation == FaxModulation::v21;
    set_framing(ctx, mode, fax_frames ? UrtMode::fax_hdlc : mode);
    UrtSetV80(ctx.urt, field(bytes[1], 0, 2), field(bytes[1], 2, 2), field(bytes[1], 4));
    // Byte 2 (the controller's framed-idle octet, or SYN1) is kept as the second V.70 character; byte 3 is the flag.
    if (ctx.reply.length > 2) UrtSetV70Chars(ctx.urt, bytes[4], bytes[2], bytes[3]);
    LY2CleanData(*ctx.cram);
    ModemSetC0Ack(ctx, DpCommandId::init_usart);
}

void ModemSetRateWord(L1Context& ctx) {
    const DpReplyBuffer& command = ctx.reply;
    ConnectParams& connect = ctx.connect;
    SetV32RateWord(ctx, command.payload[0]);
    connect.rateMask = command.word(0);
    switch (command.length) {
    case 2: connect.v34ExtFlag = 0; break;
    case 4:
        connect.v34ExtFlag = 1;
        connect.rateMask |= command.word(2);
        break;
    case 8:
        connect.v90RateWord = connect.rateMask >> 1;
        connect.v90RateMask = load_le32(&command.payload[4]);
        break;
    }
}

void ModemConnectHandler(L1Context& ctx) {
    // The command may end in a word of flags: connect_flag in its low byte. The high byte of connectFlags is the
    // pump's.
    constexpr u16 pump_flags = 0xFF00;
    constexpr int flags_at = 4, with_flags = flags_at + 2;
    ConnectParams& connect = ctx.connect;
    const u8 controller_flags = ctx.reply.length == with_flags ? ctx.reply.payload[flags_at] : 0;
    connect.connectFlags = (connect.connectFlags & pump_flags) | controller_flags;
    if (ctx.voiceActive) IdleConfig(ctx);
    parseModemConnect(ctx);

    if (!connect.v92Resume) {
        BusyDetectInit(ctx);
        if (!connect.v8Done) {
            AutoModeConnect(ctx);
        } else {
            connect.originate ? V8JMDetected(ctx) : V8CMDetected(ctx);
        }
    } else if (connect.v8Done) {
        Ph2Control(ctx, Ph2ControlOp::short_phase2, connect.connectFlags & connect_flag::short_phase2);
        Ph2Config(ctx);
    }
    ModemSetC0Ack(ctx, DpCommandId::connect);
}

void ModemRetrain(L1Context& ctx) {
    if (field(ctx.reply.payload[0], 0)) ctx.connect.retrainRequested = true;
    if (start_retrain(ctx)) report_status(ctx, PumpStatus::retraining);
    ModemSetC0Ack(ctx, DpCommandId::retrain);
}

void ModemRenegotiate(L1Context& ctx) {
    ConnectParams& connect = ctx.connect;
    connect.maxRate = static_cast<RateCode>(field(ctx.reply.payload[0], 0, 6));
    if (connect.modulation == Modulation::v32bis) V32ConfigRR(ctx);
    if (runs_pcm(ctx)) request_pcm_renegotiation(ctx);
    if (runs_v34(connect)) {
        set_own_v34_limit(connect, connect.maxRate);
        request_v34_renegotiation(ctx, ctx.reply.length > 1 && field(ctx.reply.payload[1], 0));
    }
}

void ModemALB(L1Context& ctx) {
    parseModemConnect(ctx);
    switch (ctx.connect.modulation) {
    case Modulation::v21:
    case Modulation::v21_channel2: FskConfig(ctx, FskType::v21_loopback); break;
    case Modulation::v22:
    case Modulation::v22bis: V22bConfigALB(ctx); break;
    case Modulation::v32:
    case Modulation::v32bis: V32bConfig(ctx, V32Role::loop_back); break;
    case Modulation::v34_symmetric:
    case Modulation::v34: V34configALB(ctx); break;
    case Modulation::v92: V92_testmode_config(ctx); break;
    default: break;
    }
    ModemSetC0Ack(ctx, DpCommandId::analog_loopback);
}

void ModemSetMaxLineRate(L1Context& ctx) {
    if (runs_v34(ctx.connect)) set_own_v34_limit(ctx.connect, static_cast<RateCode>(ctx.reply.payload[0]));
}

void ModemFaxConfigure(L1Context& ctx) {
    const auto& bytes = ctx.reply.payload;
    FaxParams& fax = ctx.faxParams;
    store_fax_mode(fax, field(bytes[0], 4, 4), field(bytes[0], 0, 4), bytes[1]);
    // The first symbols at a new rate are passed on as they were decided, not made zeros: the burst may be page data as
    // well as the training check, and whoever judges the check already looks past its start.
    fax.rateChangeHold = 0;

    if (fax.faxReceive && fax.faxModulation != FaxModulation::v21 && fax.faxModulation != FaxModulation::silence) {
        arm_v21_watch(ctx);
        FaxInit(ctx);
        UrtRxInit(ctx.urt, *ctx.cram, UrtMode::fax_hdlc);
    } else {
        FaxInit(ctx);
        if (fax.faxModulation == FaxModulation::v21) configure_fax_v21(ctx);
        fax.v21Armed = fax.v21Heard = false;
    }
    ModemSetC0Ack(ctx, DpCommandId::fax_configure);
}

void ModemFaxConfigureV34(L1Context& ctx) {
    const auto& bytes = ctx.reply.payload;
    store_fax_mode(ctx.faxParams, bytes[1], bytes[0], bytes[2]);
    FaxInit(ctx);
    ModemSetC0Ack(ctx, DpCommandId::fax_configure_v34);
}

}  // namespace k41::pump
