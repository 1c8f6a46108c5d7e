// Setting the V.32 modem up, its block pump, and the controller's ways into it.
#include "modem/datapump/lowspeed/v32/v32.h"

#include <memory>

#include "modem/common/duration.h"
#include "modem/common/fixed_point.h"
#include "modem/datapump/lowspeed/v32/states.h"
#include "modem/datapump/shell/pump.h"

namespace k41::pump {

using namespace v32;

namespace {

constexpr Duration longest_retrain = 16_s;  // it takes 10 s and a few round trips

i32 V32HumRun(HumFilterState& state, i32 sample) {
    const i32 y = sample * 0x4000 - 3 * state.a - 3 * state.b;
    state.a += y >> 4;
    state.b += state.a >> 8;
    return y >> 14;
}

void ReportSignalQuality(L1Context& ctx) {
    constexpr int settling_blocks = 9;
    V32Modem& modem = ctx.v32;
    const i32 error = modem.rx.symbols.error_average;
    if (++modem.quality_blocks == settling_blocks) {
        modem.quality_blocks = 0;
        modem.settled_error = modem.last_error;
        modem.last_error = error;
    }
    const bool can_change_rate = ctx.connect.modulation == Modulation::v32bis;
    const auto quality = can_change_rate ? quality_at(rate_of(modem.rx.agreed), error) : SignalQuality::acceptable;
    LY2SetCramReg(*ctx.cram, CommRamRegister::signal_quality, quality_bits(quality));
}

// Noise in the opening tones can leave each end waiting for the other. Both then run out of time together.
void supervise_retrain(L1Context& ctx) {
    V32Modem& modem = ctx.v32;
    if (modem.tx.state == TxState::data && modem.rx.state == RxState::data) modem.retrain_blocks_left = 0;
    if (modem.retrain_blocks_left > 0 && --modem.retrain_blocks_left == 0) InitV32RT(ctx);
}

// The loop-back test offers the one rate that was asked for.
V32RateWord SetV32ALBRateWord(const ConnectParams& connect) {
    const bool bis = connect.modulation == Modulation::v32bis;
    V32RateWord word = word_bit::sync | (bis ? word_bit::trellis | word_bit::bis : 0);
    for (const Rate& rate : rates)
        if (rate.code == connect.maxRate) word |= rate.bit;
    return word;
}

V32RateWord first_offer(const ConnectParams& connect) {
    const V32RateWord allowed = rates_of_capabilities(static_cast<u8>(connect.rateMask));
    return v32RateSignal(connect.modulation, allowed ? allowed : word_bit::rates);
}

// Each direction has its own polynomial; in loop-back the calling modem's serves both.
void start_scramblers(V32Modem& modem) {
    using enum Scrambler23::Polynomial;
    modem.tx.scrambler = Scrambler23{modem.answering() ? answering : calling};
    modem.rx.descrambler = Scrambler23{modem.role == V32Role::calling ? answering : calling};
}

void start_states(L1Context& ctx) {
    constexpr int aa_limit = 640;      // symbols
    constexpr int loop_back_s = 1512;  // symbols
    constexpr int lead_in_samples = 192;
    V32Modem& modem = ctx.v32;
    switch (modem.role) {
    case V32Role::calling: {
        const bool after_v8 = ctx.connect.startup == StartupKind::v8_automode;
        if (after_v8)
            modem.tx.enter(TxState::lead_in, lead_in_samples / samples_per_symbol);
        else
            modem.tx.enter(TxState::aa, tone_limit);
        listen_for_ac(modem.rx, after_v8 ? lead_in_samples : 0);
        break;
    }
    case V32Role::answering:
        modem.tx.enter(TxState::await_aa, aa_limit);
        listen_for_aa(modem.rx, 2);
        break;
    case V32Role::loop_back:
        AFEioctl(*ctx.afe, AFEIoctlCode::test_mode, AFETestMode::calibration_loop);
        modem.tx.enter(TxState::s, loop_back_s);
        modem.rx.awaited = RateSignal::r2;
        listen_for_s(modem.rx);
        break;
    }
}

}  // namespace

void v32::V32_Disconnect(L1Context& ctx) {
    ctx.v32.tx.enter(TxState::silent);
    ctx.v32.rx.enter(RxState::idle);
    IdleConfig(ctx);
}

// The near window is placed so that the middle of the pulse, back from the hybrid, falls in its middle.
void v32::InitEc(L1Context& ctx) {
    const AFEConfigBlock& afe = ctx.afeConfig;
    ctx.v32.echo.InitEc((afe.echo_delay - 8 + (afe.tx_delay_blocks + afe.rx_delay_blocks) * block_samples) / 2);
}

void V32bConfig(L1Context& ctx, V32Role role) {
    constexpr int shaping_loss_db = 5;
    V32Modem& modem = *std::construct_at(&ctx.v32);  // too large to copy from the stack
    modem.role = role;
    modem.gain = AFEgetPeakLevel(*ctx.afe, std::min(ctx.connect.txLevel + shaping_loss_db, 0));
    modem.offer = role == V32Role::loop_back ? SetV32ALBRateWord(ctx.connect) : first_offer(ctx.connect);
    InitToneDetect7200(ctx.tones);
    InitEc(ctx);
    start_scramblers(modem);
    start_states(ctx);

    // V.8 may have raised the codec's gain, which would now only help the echo to clip.
    if (AFEgetRxGain(*ctx.afe) != 0) AFEioctl(*ctx.afe, AFEIoctlCode::set_rx_gain, i16{0});
    ctx.blockPump = V32_DataPump;
    set_block_format(ctx, block_samples, sample_rate);
}

void V32_DataPump(L1Context& ctx) {
    V32Modem& modem = ctx.v32;
    std::array<i16, block_samples> heard{}, sent{};
    DSPread_16s(*ctx.afe, heard);

    // Any sample may end the modulation, or hand over to another.
    for (int n = 0; n < block_samples && ctx.blockPump == V32_DataPump; ++n) {
        const int phase = modem.tx.sample_phase;
        sent[n] = sat16(tx(ctx) * modem.gain >> 13);
        i32 sample = sat16(V32HumRun(modem.hum, heard[n]));
        if (modem.role != V32Role::loop_back) sample = modem.echo.EchoCancel(sample, phase);
        heard[n] = wrap16(sample);
        rx(ctx, sample);
    }

    report_rx_level(ctx, heard);
    if (ctx.blockPump == V32_DataPump) {
        ReportSignalQuality(ctx);
        supervise_retrain(ctx);
    }
    PutRxDataToL2(ctx.urt);
    DSPwrite_16s(*ctx.afe, sent);
}

void InitV32RT(L1Context& ctx) {
    V32Modem& modem = ctx.v32;
    report_status(ctx, PumpStatus::retraining);
    InitEc(ctx);
    ++modem.retrains;
    modem.retrain_blocks_left = longest_retrain.at(sample_rate) / block_samples;
    modem.exchange = {};
    modem.tx = {};
    modem.rx.tones = {};
    modem.rx.repetition = {};
    modem.rx.symbols.timing = {};  // and so its first gains
    start_scramblers(modem);

    if (modem.role == V32Role::loop_back) {
        start_states(ctx);
    } else if (modem.answering()) {
        modem.tx.enter(TxState::ac_until_aa, tone_limit);
        listen_for_aa(modem.rx, 3);
    } else {
        modem.tx.enter(TxState::aa, tone_limit);
        listen_for_ac(modem.rx, 0);
    }
}

void V32ConfigRR(L1Context& ctx) {
    V32Modem& modem = ctx.v32;
    if (modem.tx.state == TxState::data && modem.rx.state == RxState::data) start_preamble(modem, RateSignal::r4);
}

void SetV32RateWord(L1Context& ctx, u8 capabilities) {
    ctx.v32.offer = v32RateSignal(ctx.connect.modulation, rates_of_capabilities(capabilities));
}

}  // namespace k41::pump
