/*
 * Sets up the PCM receiver after phase 2, runs it a block at a time, and hands the line back to
 * phase 2 when training stalls or the line fails. In each block the timers and flags are checked
 * first; then the samples are filtered, and the interpolator, equaliser, timing loop and receive
 * sequence take them symbol by symbol. Trouble found on the way is left in the modem's flags and
 * timers, and is acted on at the start of a later block. V9x_config has to run before the first
 * block, because it sets the context pointer and opens the signal path that the rest relies on.
 */
#include "modem/datapump/pcm/session.h"

#include "modem/datapump/pcm/pcm.h"
#include "modem/datapump/pcm/receive_states.h"
#include "modem/datapump/pcm/v90/v90.h"
#include "modem/datapump/pcm/v92/v92.h"
#include "modem/datapump/shell/pump.h"
#include "modem/services/wrappers.h"

namespace k41::pump {
namespace {

constexpr u16 profile_flags = connect_flag::line_matched | connect_flag::slots_matched;
// Blocks in a round trip of line samples, in Q15: a little over 1/96, rounded to the nearest block.
constexpr int blocks_per_sample_q15 = 341;

// The controller's rate word has the rates that are multiples of 2000 bit/s in its low half and the others above.
u32 jd_rate_mask(u32 word) {
    // Indexed by rate, giving the bit of the word to look at. Bit 0 of the word belongs to index
    // 4, so a word of 0x1 becomes a mask of 0x10.
    constexpr int word_bit_of_rate[highest_rate_number] = {16, 17, 18, 19, 0, 21, 22, 1,  24, 25, 2,
                                                           3,  4,  5,  6,  7, 8,  9,  10, 11, 12, 13};
    u32 mask = 0;
    for (int rate = 0; rate < highest_rate_number; ++rate) mask |= (word >> word_bit_of_rate[rate] & 1) << rate;
    return mask;
}

// The stored taps are of no use behind another DC filter than the one that they were trained with.
void setProfile(V9xPcmModem& modem, bool hum_filter) {
    QcProfileImage& profile = modem.profile;
    // With both flags cleared, the test below fails, and gain, taps and law go back to their
    // untrained values. This must happen before open_pcm_receiver, which takes them from the
    // profile.
    if (!modem.transfer.loaded || hum_filter != bool(profile.flags & QcProfileImage::used_hum_filter))
        modem.ctx->connect.connectFlags &= ~profile_flags;
    if (quick_connect(modem)) return;
    profile.front_end_gain = unity_front_end_gain;
    profile.taps.feed_forward = {};
    profile.taps.predictor = {};
    profile.law = signalled_law(modem);
}

void initRetrain(V9xPcmModem& modem) {
    L1Context& ctx = *modem.ctx;
    RetrainType type = RetrainType::pcm;
    // A retrain that was requested stays with PCM whatever the other flags say, and the request is
    // used up here. Otherwise fall_back is tested last, so that it wins over no_upstream_pcm.
    if (!std::exchange(ctx.connect.retrainRequested, false)) {
        if (modem.flags.drop_upstream_pcm) type = RetrainType::no_upstream_pcm;
        if (modem.flags.fall_back) type = RetrainType::fall_back;
    }
    modem.flags.retrain = false;
    // The next training then learns the line itself, as it can no longer take the stored profile's
    // short cut.
    ctx.connect.connectFlags &= ~profile_flags;
    Ph2Control(ctx, Ph2ControlOp::short_phase2, false);
    Ph2Retrain(ctx, type);
}

bool must_retrain(V9xPcmModem& modem) {
    // All three tick before the first return, so that none of them loses a block.
    for (BlockTimer* timer : {&modem.step_timer, &modem.training_timer, &modem.silence_timer}) timer->tick();
    if (modem.flags.retrain || modem.silence_timer.expired()) return true;
    if (!modem.step_timer.expired() && !modem.training_timer.expired()) return false;

    // Training has stalled. Ask for less next time, unless a waiting call or the short cut may be to blame.
    if (!L2DetectingCw(*modem.ctx->cram) && !relies_on_profile(modem))
        (modem.flags.v92 ? modem.flags.drop_upstream_pcm : modem.flags.fall_back) = true;
    return true;
}

// Tone B before it has even sent Sd means that the far end cannot make out this end's signal.
bool far_end_refuses_pcm(const V9xPcmModem& modem) {
    if (modem.flags.v92) return v92_before_ja(modem);
    // On a steep line, tone B still counts as a refusal while the transmitter is between
    // sendS_onState and the silence after Init_DIL.
    return v90_before_sd(modem) || (steep_line(modem) && v90_during_dil(modem));
}

constexpr PcmRxRow line_lost[] = {SEQ_ROW(rxIdle, until_moved)};

void react_to(V9xPcmModem& modem, LineEvent event) {
    if (event == LineEvent::silence) {
        // The idle row holds the receiver until the silence timer runs out and must_retrain gives
        // up the line. The watch is switched off so that a lasting silence does not keep starting
        // the timer again.
        v9xRxSequencerInit(modem, line_lost);
        modem.front.watches_for_silence = false;
        modem.silence_timer.start(pcm_blocks(2_s));
    } else if (event == LineEvent::tone_b && !L2DetectingCw(*modem.ctx->cram)) {
        modem.flags.retrain = true;
        modem.flags.fall_back |= far_end_refuses_pcm(modem);
    }
}

void trace_rows(V9xPcmModem& modem) {
    const std::array rows = {modem.rx.row_name(),
                             modem.flags.v92 ? modem.v92.seq.row_name() : modem.ctx->v34.tx.seq.row_name()};
    if (std::exchange(modem.traced_rows, rows) != rows)
        KdPrintf("[V90] %s, %s, mse %d\n", rows[0], rows[1], modem.eq.mse);
}

void v90LocalSyncProcessing(V9xPcmModem& modem) {
    L1Context& ctx = *modem.ctx;
    V9xRxFrontEnd& front = modem.front;
    DSPread_16s(*ctx.afe, front.samples);
    remove_hum_or_dc(front);
    if (modem.flags.v92)
        RealEcRun(modem.v92.echo, front.samples);
    else
        v90NearEchoCanceller(modem);
    // The gain comes after the echo canceller, so that a change of gain does not look to the
    // canceller like a change of echo path.
    apply_gain(front);

    const CwResult tone = CWDetect(front.samples, ctx.cwDet, CwMode::pcm);
    const bool reported = (modem.flags.data_mode || modem.flags.renegotiating) && !modem.flags.r_seen;
    LY2SetCWCIDMem(*ctx.cram, 0, reported ? static_cast<i16>(tone) : 0);

    v90FixedEq(front);
    react_to(modem, watch_line(front));
}

}  // namespace

void open_pcm_receiver(L1Context& ctx, const Ph2Result& line, bool hum_filter) {
    V9xPcmModem& modem = ctx.pcm;
    // The reset comes first, or it would wipe the profile's gain.
    modem.front = {};
    modem.front.gain = modem.profile.front_end_gain;
    v90HumDcInit(modem.front, hum_filter, line.dc);
    v90FixedEqInit(modem.front, ctx.workMem.v90, line.steep_slope);
    v9xRxInterpolatorInit(modem.interpolator, ctx.workMem.v90);
    v9xEqualizerInit(modem.eq, ctx.workMem.v90, modem.profile.law, modem.profile.taps);
}

void v9xRxSequencerInit(V9xPcmModem& modem, std::span<const PcmRxRow> table) {
    SeqCtrl(modem.rx, SEQ_RESTART_TABLE, table);
    modem.runs_by_frames = false;
}

void V9x_config(L1Context& ctx, bool v92) {
    V9xPcmModem& modem = ctx.pcm;
    const Ph2Result& line = ctx.v34.ph2Result;
    modem.ctx = &ctx;
    // This replaces the whole set of flags, so it has to stay ahead of give_up_pcm below.
    modem.flags = {.v92 = v92, .counts_frame_errors = bool(ctx.connect.connectFlags & call_flag::v42_confirmed)};

    const bool hum_filter = v92 || line_hums(line.l2_spectrum);
    setProfile(modem, hum_filter);
    open_pcm_receiver(ctx, line, hum_filter);
    // Starts from the timing word in `stats`, where the controller has put its first guess, so
    // `stats` must not be cleared until after this call.
    v9xSyncRecoveryInit(modem.timing, modem.stats.timing_word, line.timing_offset);
    CwDetOpen(ctx.cwDet, ctx.workMem.v92, pcm_sample_rate);

    modem.rate_mask = jd_rate_mask(ctx.connect.v90RateMask);
    modem.cp = {.upstream_rates = ctx.connect.v90RateWord};
    if (modem.rate_mask == 0 || modem.cp.upstream_rates == 0) modem.flags.give_up_pcm();

    // An rtd of 960 gives (960 * 341 + 16384) >> 15 = 10 blocks, to which the two front-end delays
    // and 2 more blocks are added.
    modem.round_trip_blocks = ((line.rtd * blocks_per_sample_q15 + (1 << 14)) >> 15) + ctx.afeConfig.tx_delay_blocks +
                              ctx.afeConfig.rx_delay_blocks + 2;
    modem.step_timer = modem.training_timer = modem.silence_timer = {};
    modem.block_count = modem.mse = 0;
    modem.rate_change = {};
    modem.stats = {};
}

bool receive_pcm_block(V9xPcmModem& modem) {
    if (must_retrain(modem)) {
        initRetrain(modem);
        return false;
    }
    if (modem.flags.uploading_profile) qcStoreProfileToLayer2(modem);
    v90LocalSyncProcessing(modem);
    ++modem.block_count;
    v90Receiver(modem);
    PutRxDataToL2(modem.ctx->urt);
    return true;
}

void v90Receiver(V9xPcmModem& modem) {
    V90Equaliser& eq = modem.eq;
    v90UpSampler(modem.interpolator, modem.front.samples);
    while (modem.interpolator.has_samples_for(modem.timing.instants)) {
        modem.samples = v9xRxInterpolator(modem.interpolator, modem.timing.instants);
        V90EqRun(eq, modem.samples);
        modem.mse_sum += eq.mse;

        V90SrEstimateTimErr(modem.timing, eq.value, eq.decision);
        if (modem.flags.v92 && modem.flags.data_mode) PhaseFromEqTaps(modem);
        V90SrUpdatePll(modem.timing);
        if (modem.flags.v92) PhaseForTX(modem.v92.resampler, modem.timing.instants);

        // When running by frames, the handler waits for the symbol in the last slot. The slot
        // advances after the handler, which therefore sees the slot of the symbol just equalised.
        if (!modem.runs_by_frames || eq.slot == frame_slots - 1) SeqRun(modem, modem.rx);
        eq.slot = (eq.slot + 1) % frame_slots;
    }
    trace_rows(modem);
}

void move_transmitter_on(V9xPcmModem& modem) {
    if (modem.flags.v92)
        SeqCtrl(modem.v92.seq, SEQ_END_ENTRY);
    else
        next_row(modem.ctx->v34.tx);
}

void start_renegotiation(V9xPcmModem& modem, int rate_number) {
    modem.constellation.rate_number = rate_number;
    // Clearing data_mode also stops PhaseFromEqTaps in v90Receiver, and `renegotiating` makes
    // Init_SCR use the point set that Jd gave for renegotiations.
    modem.flags.data_mode = false;
    modem.flags.renegotiating = true;
    if (modem.flags.v92)
        v92InitRateReneg(modem);
    else
        v90InitRateReneg(modem);
    report_status(*modem.ctx, PumpStatus::renegotiating);
}

void v90Ph3DClear(L1Context& ctx) {
    ctx.pcm.renegotiation_requested = false;
    // quick_connect and stored_profile are both false from here on.
    ctx.connect.connectFlags &= ~profile_flags;
}

void request_pcm_renegotiation(L1Context& ctx) { ctx.pcm.renegotiation_requested = true; }

}  // namespace k41::pump
