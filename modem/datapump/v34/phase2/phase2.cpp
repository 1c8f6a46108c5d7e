// Starting and restarting phase 2, and its block pump.
#include <algorithm>

#include "modem/datapump/lowspeed/tones/notches.h"
#include "modem/datapump/shell/pump.h"
#include "modem/datapump/v34/phase2/handlers.h"

namespace k41::pump {
namespace {

// Sets up, reruns and drives phase 2. Ph2Config prepares a run in the shared Ph2State: front-end
// timing, role and offered capabilities first, then the transmitter, receiver and opening sequence
// that depend on them. Ph2Retrain goes through the same set-up and then picks another sequence.
// From there Ph2DataPump works a block at a time, and within the block the receiver, the sequencer
// and the transmitter take turns on one sample. Once a row has set finished, finish() fills the
// result and hands the call to phase 3.
constexpr int receiver_delay = 48;  // the band filter, and the symbol that a reversal takes to show
constexpr u8 shallow_buffering = 2, deep_buffering = 5;  // blocks
constexpr int pcm_retrains_allowed = 3;
constexpr u32 front_end_without_2800 = 7;

// Supplies defaults for the words that the controller has not written. The asymmetric bit is added
// to whatever options holds, while features is replaced whole.
void p2V34SetStrap(Ph2Straps& straps, u32 written) {
    if (!(written & control_flag::strap2)) straps.options |= Ph2Straps::asymmetric;
    if (!(written & control_flag::strap3)) straps.features = Ph2Straps::unwritten_features;
}

// A refused depth leaves front_end.tx_blocks alone, so the echo delays derived from
// front_end.total() do not count blocks that were never added.
bool set_buffering(L1Context& ctx, u8 blocks) {
    if (AFESetTxDelay(*ctx.afe, blocks) != AFEStatus::ok) return false;
    ctx.v34.ph2.front_end.tx_blocks = blocks;
    return true;
}

void prepare_front_end(L1Context& ctx) {
    Ph2State& ph2 = ctx.v34.ph2;
    ph2.front_end = {shallow_buffering, ctx.afeConfig.rx_delay_blocks, ctx.afeConfig.echo_delay};
    // Ranging subtracts this from the measured round trip, so it is worked out for the shallow
    // depth, which lasts until finish().
    ph2.own_delay = ph2.front_end.total() + receiver_delay;
    set_buffering(ctx, shallow_buffering);
    AFESetDSPPriority(*ctx.afe, 1);
    set_block_format(ctx, v34_block_samples, phase2_sample_rate);

    const u32 profile = ctx.profile.audio;
    // Its own bit turns deep buffering on; keep_buffering alone carries over the earlier choice,
    // and with neither bit it goes off.
    ph2.dynamic_buffering = (profile & PumpProfile::dynamic_buffering) ||
                            ((profile & PumpProfile::keep_buffering) && ph2.dynamic_buffering);
}

void choose_role(L1Context& ctx) {
    Ph2State& ph2 = ctx.v34.ph2;
    const Modulation modulation = ctx.connect.modulation;
    ph2.pcm = modulation < Modulation::v34_symmetric || modulation > Modulation::v34_half_duplex;
    if (ph2.pcm) ctx.connect.originate = false;
    ph2.calling = ctx.connect.originate;
    ph2.result->originate = ph2.calling;
}

void choose_capabilities(L1Context& ctx) {
    Ph2State& ph2 = ctx.v34.ph2;
    Info0Frame& local = ph2.local;
    p2V34SetStrap(ph2.straps, ctx.connect.controlFlags);
    // Without the flag the offer starts again from everything; with it, local stands as it is.
    // Ph2EliminateSymbolRate sets the flag, which is how a removed rate stays removed through the
    // Ph2Config of a retrain.
    if (!(ctx.connect.controlFlags & control_flag::capabilities)) {
        local = {};
        local.allows_2400 = local.allows_2743 = local.allows_2800 = local.allows_3429 = local.sends_3429 = true;
        local.allows_3000_low = local.allows_3000_high = local.allows_3200_low = local.allows_3200_high = true;
        local.power_reduction = local.points_1664 = true;
    }
    // A clear bit withdraws its rate: 0x1F, with bit 5 clear, drops 3429 and keeps the rest.
    for (int s = 0; s < v34_symbol_rates; ++s)
        if (!(ph2.straps.symbol_rates >> s & 1)) Ph2EliminateSymbolRate(ctx, s);
    if (ctx.afeConfig.front_end_type == front_end_without_2800) local.allows_2800 = false;
    ph2.only_2400 = ctx.connect.rateMask == v34_rates_up_to(1);

    const u16 flags = ctx.connect.connectFlags;
    local.upstream_pcm = flags & connect_flag::v92;
    local.short_phase2 =
        local.upstream_pcm && ph2.short_phase2 && (flags & (connect_flag::reconnect | connect_flag::quick_connect));
    if (local.upstream_pcm) ph2.upstream_pcm = flags & connect_flag::pcm_upstream;
}

// The high half of each section feeds the next. With the pole in Q15, a steady input of 1000
// settles a stage near 64,512,000, whose high half is 984; the gain just below one keeps a
// full-scale input within 32 bits.
i16 DCestimate(DcEstimateState& stages, i16 x) {
    constexpr i16 pole = 32704, gain = 63;
    for (i32& stage : stages) {
        stage = mult32_16(stage, pole) + 2 * gain * x;
        x = wrap16(stage >> 16);
    }
    return x;
}

void start_hold(L1Context& ctx) {
    HoldExchange& hold = ctx.v34.ph2.hold;
    hold.report = {};
    hold.listening = false;
    initP1Agc(ctx.front.agc);
    ntdInit(ctx.tones.toneANSdet, p1notch_2100, 3, 1);
    report_status(ctx, PumpStatus::on_hold);
}

void ph2CheckForANSamInMoH(L1Context& ctx, std::span<const i16> block) {
    HoldExchange& hold = ctx.v34.ph2.hold;
    // The front end and detector run only while listening is set, and the first detection clears
    // it, so one answer tone gives one report.
    if (hold.listening && nToneDetect(ctx.tones.toneANSdet, p1FrontEnd(ctx.front, block, {.hum = true}), 288)) {
        hold.listening = false;
        hold.report = {0, V92InfoKind::answer_tone};
        ModemStatusUpdate(*ctx.cram, PumpStatus::handshaking);
    }
    const u8 report[] = {hold.report.value, raw(hold.report.subtype)};
    // Two zero bytes mean that nothing is pending. A report that could not be sent stays and is
    // tried again after the next block.
    if ((report[0] || report[1]) && send_report(ctx, DpReplyId::DP_V92_INFO, report)) hold.report = {};
}

void finish(L1Context& ctx) {
    Ph2State& ph2 = ctx.v34.ph2;
    AFESetDSPPriority(*ctx.afe, 0);
    // The added blocks lengthen the silence on the line, so they count as silence sent, but only
    // if the device accepted them.
    if (ph2.dynamic_buffering && set_buffering(ctx, deep_buffering))
        ph2.silence_sent += (deep_buffering - shallow_buffering) * v34_block_samples;
    ph2.result->transmit_silence = sat16(ph2.silence_sent);
    // Phase 3 is configured from the result, so it must be complete before InitPhase3.
    MakeResult(ctx);
    InitPhase3(ctx);
}

}  // namespace

// The cancellers' first tap lies so far back that the echo's pulse falls in the middle of their span.
int own_delay_symbols(const Ph2State& ph2) { return (ph2.front_end.total() - v34_pulse_taps) / v34_samples_per_symbol; }

int echo_delay_symbols(const Ph2State& ph2, int rtd, int symbol_rate) {
    constexpr int least_rtd = 32;
    // A round trip of 960 samples at 3200 baud is 960 * 3200 / 9600 = 320 symbols, to which the
    // front end's own delay is added.
    return std::max(rtd, least_rtd) * SmblRate[symbol_rate] / phase2_sample_rate + own_delay_symbols(ph2);
}

void Ph2Init(L1Context& ctx) {
    Ph2Straps& straps = ctx.v34.ph2.straps;
    straps.symbol_rates = (1 << v34_symbol_rates) - 1;
    straps.carriers = (1 << 2 * v34_symbol_rates) - 1;
    p2V34SetStrap(straps, 0);
}

void Ph2Clear(L1Context& ctx) {
    // The wipe takes the Ph2Control settings and the count of PCM retrains with it; the straps are
    // copied out because Ph2Init does not run again.
    const Ph2Straps straps = ctx.v34.ph2.straps;
    clear_record(ctx.v34.ph2);
    ctx.v34.ph2.straps = straps;
    ctx.connect.v34Fallback = false;
}

// Leaves rtd and pcm_retrains alone, since a recovery times itself by the earlier round trip and
// the retrain count spans several runs. The result pointer comes first because choose_role writes
// through it.
void Ph2Config(L1Context& ctx) {
    Ph2State& ph2 = ctx.v34.ph2;
    ph2.result = &ctx.v34.ph2Result;
    ph2.result->retrain = false;
    ph2.retrain_type = RetrainType::none;
    ph2.retraining = ph2.recovering = ph2.link_lost = ph2.finished = false;
    ph2.energy_budget = phase2_energy_budget;
    ph2.timer = phase2_timer_off;
    ph2.dc_stages = {};
    ph2.v8_agc = {ctx.fskData.rx.agc.gain.exponent, ctx.fskData.rx.agc.gain.mantissa};

    prepare_front_end(ctx);
    choose_role(ctx);
    choose_capabilities(ctx);
    tx_InitTransmitter(ph2.tx, !ph2.calling);
    dpsk_InitReceiver(ph2.rx, ctx.workMem.phase2, ph2.calling, info_length::info0);
    SeqCtrl(ph2.seq, SEQ_GOTO_NOW, sequence_of(ph2, Ph2Sequence::start));
    ctx.blockPump = Ph2DataPump;
}

void Ph2Retrain(L1Context& ctx, RetrainType type) {
    Ph2State& ph2 = ctx.v34.ph2;
    report_status(ctx, PumpStatus::retraining);
    // Tests pcm as the previous run left it, before Ph2Config derives it afresh. Counts 0, 1 and 2
    // pass; at 3 the type changes.
    if (type == RetrainType::full && ph2.pcm && ph2.pcm_retrains++ >= pcm_retrains_allowed)
        type = RetrainType::fall_back;
    // Must precede Ph2Config, where choose_capabilities reads this flag.
    if (type == RetrainType::fall_back || type == RetrainType::no_upstream_pcm)
        ctx.connect.connectFlags &= ~connect_flag::pcm_upstream;

    Ph2Config(ctx);
    // What follows overrides values that Ph2Config has just reset, among them the timer that
    // begin_recovery charges.
    const bool recovers = type != RetrainType::none && type < RetrainType::full;
    if (recovers) begin_recovery(ph2);
    if (recovers || type == RetrainType::v34) ph2.pcm = false;
    // The v34 type is stored as a full retrain, but the sequence below is still chosen by the type
    // asked for.
    ph2.retrain_type = type == RetrainType::v34 ? RetrainType::full : type;
    ph2.result->retrain = ph2.retraining = true;
    SeqCtrl(ph2.seq, SEQ_GOTO_NOW, sequence_of(ph2, type));
    if (type == RetrainType::hold) start_hold(ctx);
}

void Ph2Control(L1Context& ctx, Ph2ControlOp op, int value) {
    Ph2State& ph2 = ctx.v34.ph2;
    switch (op) {
    case Ph2ControlOp::eliminate_symbol_rate: Ph2EliminateSymbolRate(ctx, value); break;
    case Ph2ControlOp::reset_pcm_retrains: ph2.pcm_retrains = 0; break;
    // Goes into the offered INFO0 at the next Ph2Config, so it has to be set before that.
    case Ph2ControlOp::short_phase2: ph2.short_phase2 = value; break;
    case Ph2ControlOp::half_duplex: ph2.half_duplex = value; break;
    }
}

void Ph2EliminateSymbolRate(L1Context& ctx, int symbol_rate) {
    Info0Frame& local = ctx.v34.ph2.local;
    ctx.connect.controlFlags |= control_flag::capabilities;
    switch (symbol_rate) {
    case baud_2743: local.allows_2743 = false; break;
    case baud_2800: local.allows_2800 = false; break;
    case baud_3000: local.allows_3000_low = local.allows_3000_high = false; break;
    case baud_3200: local.allows_3200_low = local.allows_3200_high = false; break;
    default: local.allows_3429 = false; break;
    }
}

void Ph2EliminateAllSymbolRatesAbove(L1Context& ctx, int symbol_rate) {
    // 3429 goes whatever the rate; 2400 always stays.
    const bool cascades = symbol_rate >= baud_2743 && symbol_rate < baud_3429;
    // The named rate goes too: baud_3000 removes 3000, 3200 and 3429.
    for (int s = cascades ? symbol_rate : baud_3429; s < v34_symbol_rates; ++s) Ph2EliminateSymbolRate(ctx, s);
}

// The order within a sample matters: the receiver and the counters are brought up to date before
// the sequencer looks at them, and the transmitter runs last so that a row's change takes effect
// in the same sample.
void run_phase2_block(L1Context& ctx) {
    Ph2State& ph2 = ctx.v34.ph2;
    V34Block heard{}, sent{};
    DSPread_16s(*ctx.afe, heard);
    for (int i = 0; i < v34_block_samples; ++i) {
        ph2.sample = heard[i];
        ph2.dc = DCestimate(ph2.dc_stages, ph2.sample);
        dpsk_Receiver(ph2.rx, ph2.sample);
        if (ph2.round_trip > 0) ++ph2.round_trip;
        if (ph2.timer > 0) --ph2.timer;
        SeqRun(ph2, ph2.seq);
        sent[i] = Ph2Transmitter(ph2.tx);
        // Counts only the unbroken silence up to now; one sample in another mode sets it back to
        // 0.
        ph2.silence_sent = ph2.tx.mode == Ph2TxMode::silence ? ph2.silence_sent + 1 : 0;
    }
    DSPwrite_16s(*ctx.afe, sent);
    ph2CheckForANSamInMoH(ctx, heard);
}

void Ph2DataPump(L1Context& ctx) {
    run_phase2_block(ctx);
    // Checked after the whole block, so the samples after the row that set finished have still
    // been processed and written.
    if (ctx.v34.ph2.finished) finish(ctx);
    if (ctx.v34.ph2.link_lost) report_status(ctx, PumpStatus::disconnected, false);
}

}  // namespace k41::pump
