// Configuration, the per-block pass with its watch on the hook, and the legacy block pump.
#include "modem/datapump/shell/pump.h"

#include "modem/common/const_math.h"
#include "modem/datapump/dsp/arithmetic.h"
#include "modem/datapump/shell/commands.h"
#include "modem/datapump/shell/key_store.h"
#include "modem/datapump/shell/memory_map.h"
#include "modem/services/wrappers.h"
#include "modem/veks/veks.h"

namespace k41::pump {
namespace {

constexpr int max_trim = 30;  // tenths of a dB

constexpr int trim_fraction_bits(int trim) { return trim < 0 ? 15 : 14; }

constexpr auto trim_gains = [] {
    std::array<i16, 2 * max_trim + 1> gains{};
    for (int trim = -max_trim; trim <= max_trim; ++trim) {
        gains[trim + max_trim] = to_fixed(cmath::from_db(trim / 10.0), trim_fraction_bits(trim));
    }
    return gains;
}();

void go_on_hook(L1Context& ctx) {
    AFEonHook(*ctx.afe);
    ctx.hook.on_hook = true;
    returnToLegacy_DataPump(ctx);
    // After a call the controller restarts call progress itself, once it has reset the pump.
    if (ctx.connect.modulation == Modulation{}) InitCallProgress(ctx, CallProgressType::on_hook);
}

void go_off_hook(L1Context& ctx) {
    if (ctx.callerIdOn) AFEsetCallerId(*ctx.afe, 0);
    read_afe_config(ctx);
    AFEoffHook(*ctx.afe);
    ctx.hook.on_hook = false;
    if (ctx.voice.pending) VoiceConfigDelayed(ctx);
}

// Too much loop current for too long means a digital line, which would damage the card.
bool loop_current_trips(L1Context& ctx) {
    HookWatch& hook = ctx.hook;
    const int limit = ctx.afeConfig.trip_count;
    hook.loopCurrent = AFEgetLoopCurrent(*ctx.afe);
    hook.overCurrentCount =
        hook.loopCurrent >= ctx.afeConfig.high_current ? std::min(hook.overCurrentCount + 1, limit) : 0;
    return (ctx.profile.line & PumpProfile::over_current_trip) && hook.overCurrentCount == limit;
}

void trip(L1Context& ctx) {
    ctx.hook.overCurrentCount = 0;
    ctx.hook.tripHoldCount = blocks(10_s);
    read_afe_config(ctx);
    go_on_hook(ctx);
    (*ctx.cram)[CommRamRegister::call_progress] = raw(CallProgressCode::over_current);
    report_status(ctx, PumpStatus::idle, false);
}

void checkRegisterGDMR1LandHookRelay(L1Context& ctx) {
    const bool wanted_on_hook = (*ctx.cram)[CommRamRegister::relays] & relay_bit::hook;
    if (ctx.hook.tripHoldCount > 0) --ctx.hook.tripHoldCount;

    if (ctx.hook.on_hook) {
        if (!wanted_on_hook && ctx.hook.tripHoldCount == 0) go_off_hook(ctx);
    } else if (loop_current_trips(ctx)) {
        trip(ctx);
    } else if (wanted_on_hook) {
        go_on_hook(ctx);
    }
}

}  // namespace

void L1config(L1Context& ctx, AFEContext& afe, CommRam& cram) {
    ctx.workMemReady = false;
    ctx.afe = &afe;
    ctx.cram = &cram;
    ctx.powerMode = PumpPowerMode::d3;
    ctx.profile = {.audio = PSReadByKey(PumpKey::Profile)};
    AFEsetTxGainTuning(afe, static_cast<i8>(PSReadByKey(PumpKey::TxGain)));
    AFEsetRxGainTuning(afe, static_cast<i8>(PSReadByKey(PumpKey::RxGain)));
    read_afe_config(ctx);
    Ly2BindL1Ram(ctx);

    ctx.urt.faxMode = &ctx.connect.faxMode;
    set_framing(ctx, UrtMode::async, UrtMode::async);
    load_band_pass_detectors(ctx.tones);
    load_band_stops(ctx.front);
    Ph2Init(ctx);

    ctx.blockPump = Legacy_DataPump;
    ctx.modemTasks = ModemTasks;
    ctx.l1Main = L1Main;
    idle_sequencers(ctx);
}

void L1destroy(L1Context& ctx) {
    QawFree(ctx.workMem);
    ctx.workMemReady = false;
}

void L1Main(L1Context& ctx) {
    if (!ctx.workMemReady) return KdPrintf("[QAW] Memory was not properly allocated\n");
    AFEcycleInit(*ctx.afe);
    checkRegisterGDMR1LandHookRelay(ctx);
    ctx.blockPump(ctx);
}

void Legacy_DataPump(L1Context& ctx) {
    L1Block& block = ctx.l1Block;
    block.rx = {};
    DSPread_16s(*ctx.afe, block.rx);
    if (block.humFilterOn) HumFil(ctx.humFilterState, block.rx);
    if (ctx.afe->caller_id_mode) LIUDetector(ctx.liud, block.rx);
    report_rx_level(ctx, block.rx);

    SeqRun(ctx, block.rxSeq);
    SeqRun(ctx, block.txSeq);

    PutRxDataToL2(ctx.urt);
    DSPwrite_16s(*ctx.afe, block.tx);
    block.tx = {};
}

void use_legacy_pump(L1Context& ctx) {
    VoiceReset(ctx);
    set_block_format(ctx, legacy_block, legacy_rate);
    ctx.blockPump = Legacy_DataPump;
}

void returnToLegacy_DataPump(L1Context& ctx) {
    use_legacy_pump(ctx);
    idle_sequencers(ctx);
    AFESetPulseDial(*ctx.afe, {});
}

void IdleConfig(L1Context& ctx) {
    returnToLegacy_DataPump(ctx);
    report_status(ctx, PumpStatus::idle, false);
}

bool CheckGain(L1Context& ctx, i32 value, int shift) {
    constexpr i64 gain_at_minus_48_dbm = 1'700'000;
    if (i64{value} << std::max(shift, 0) <= gain_at_minus_48_dbm) return false;
    IdleConfig(ctx);
    return true;
}

void read_afe_config(L1Context& ctx) { AFEioctl(*ctx.afe, AFEIoctlCode::get_config, ctx.afeConfig); }

void set_block_format(L1Context& ctx, int samples, int rate_hz) {
    AFEsetSamplingRate(*ctx.afe, {.rate = static_cast<u16>(rate_hz), .block = static_cast<u16>(samples)});
}

int block_length(const L1Context& ctx) { return ctx.afe->sampling.block; }

int DSPread_16s(AFEContext& afe, std::span<i16> samples) {
    const int count = AFEread_16s(afe, samples);
    TxRxGainTuning(samples, afe.rx_gain_trim);
    return count;
}

int DSPwrite_16s(AFEContext& afe, std::span<i16> samples) {
    TxRxGainTuning(samples, afe.tx_gain_trim);
    return AFEwrite_16s(afe, samples);
}

void TxRxGainTuning(std::span<i16> samples, int trim) {
    if (trim == 0 || trim < -max_trim || trim > max_trim) return;
    veksMulC_16s_ISfs(trim_gains[trim + max_trim], samples.data(), static_cast<int>(samples.size()),
                      trim_fraction_bits(trim));
}

void report_rx_level(L1Context& ctx, std::span<const i16> samples) {
    ConnectParams& connect = ctx.connect;
    connect.rxLevel = wrap16(SignalLevel(samples) - connect.levelOffset);
    connect.rxLevelReport = wrap16(8 - connect.rxLevel);
}

void TxIdle(L1Context& ctx) { ctx.l1Block.tx = {}; }
void RxIdle(L1Context& ctx) { ctx.l1Block.rx = {}; }

}  // namespace k41::pump
