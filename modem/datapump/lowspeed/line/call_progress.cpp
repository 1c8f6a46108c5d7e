/*
 * Watches the telephone line block by block, on hook and off, and tells the host what it hears.
 * InitCallProgress prepares the detectors for one call state and starts the receive sequence,
 * whose handler then filters each block and branches on the state kept in ctx.callProgress. Tones
 * go through a shared filter bank, which the voice path also drives through vceDetectTone. Results
 * leave as codes and tone bits in command RAM or as reports to the host.
 */
#include "modem/datapump/lowspeed/line/call_progress.h"

#include <numeric>

#include "modem/datapump/lowspeed/tones/notches.h"
#include "modem/datapump/shell/pump.h"

namespace k41::pump {
namespace {

using enum CallProgressType;

void set_code(L1Context& ctx, CallProgressCode code) { (*ctx.cram)[CommRamRegister::call_progress] = raw(code); }

void report_event(L1Context& ctx, const DpLineEvent& event) {
    send_report(ctx, DpReplyId::DP_CALL_PROGRESS_NOTIFICATION, bytes_of(event));
}

bool watches(const L1Context& ctx, u8 what) { return ctx.cwCidOptions & what; }

// ---- Tones.

// The line's 1900 Hz signalling tone, with its second harmonic standing out of the spectrum.
bool Tone1900HzDetect(const L1Context& ctx, std::span<const i32> block) {
    if (block.size() < Fft64::points) return false;
    const auto power = power_spectrum(ctx.workMem.fft64, block);
    // At 9600 Hz a 64-point transform has bins 150 Hz apart, so 1900 Hz lies nearest bin 13 (1950
    // Hz) and its harmonic at 3800 Hz nearest bin 25 (3750 Hz).
    const i64 tone = power[13], harmonic = power[25];
    const i64 rest = std::accumulate(power.begin(), power.end(), i64{0}) - tone - harmonic;
    // The tone needs a tenth of the remaining power and the harmonic a fifth: with a rest of 1000,
    // at least 100 and 200. Without the zero test an all-zero spectrum would pass, as 0 >= 0.
    return rest != 0 && 10 * tone >= rest && 5 * harmonic >= rest;
}

// The constants are handed over again for every block, so a change of hold_tone or of the tone
// parameters takes effect at the next one. hold_tone matters to channel 0 alone; the other
// channels take the caller's choice.
u8 run_filter_bank(CallProgressState& progress, std::span<const i32> block, ChannelAgc later_channels) {
    for (int i = 0; i < std::ssize(progress.tone_params); ++i) {
        const ChannelAgc first = progress.hold_tone ? ChannelAgc::high_target : ChannelAgc::low_target;
        CallProgressFilt_UpdateConstants(progress.bank, i, progress.tone_params[i], i == 0 ? first : later_channels);
    }
    return CallProgressFilt_BatchDetector(progress.bank, block);
}

void report_tones(L1Context& ctx, u8 tone_bits) {
    // The command RAM register doubles as the memory of what was last reported, so the host hears
    // of changes only. It is written before the notification goes out.
    u8& reported = (*ctx.cram)[CommRamRegister::tone_bits];
    if (tone_bits == reported) return;
    reported = tone_bits;
    report_call_progress(ctx, CallProgressCode::tones);
}

void CallProgressRoutine_OffHook(L1Context& ctx, std::span<const i32> block) {
    CallProgressState& progress = ctx.callProgress;
    CallProgressFilt_VoiceProtection(progress.bank, false, false);
    const u8 tone_bits = run_filter_bank(progress, block, ChannelAgc::low_target);
    // The bank has already run, so its filters stay continuous through the signalling tone. The
    // return only holds back the report, and the register keeps the bits from before.
    if (progress.type == voice && ctx.connect.originate && Tone1900HzDetect(ctx, block)) return;
    report_tones(ctx, tone_bits);
}

void listen_for_fax(L1Context& ctx, std::span<const i32> levelled) {
    if (nToneDetect(ctx.tones.tone1100det, levelled, samples(100_ms))) {
        send_report(ctx, DpReplyId::DP_TONE_DETECTION_RESULTS, bytes_of(fax_calling_tone_report));
    }
}

void arm_dial_tone_level(L1Context& ctx) {
    // A configured level of 0 selects -51; any other is negated, so 43 asks for the peak level at
    // -43.
    const auto peak = [&](int db_down) { return AFEgetPeakLevel(*ctx.afe, db_down ? -db_down : -51); };
    ToneDetectRecord& detector = ctx.tones.TONE_A;
    DetectToneInit(detector);
    detector.on_threshold = peak(ctx.callProgress.tone_levels[0][0]);
    detector.off_threshold = peak(ctx.callProgress.tone_levels[0][1]);
}

// ---- Loop current.

// Half a second without current, within the first second off hook, means that no line is plugged in.
void offHookLineStatusDetectionAndReporting(L1Context& ctx) {
    CallProgressState::LoopCheck& loop = ctx.callProgress.loop;
    constexpr int too_long = blocks(500_ms);
    // Reaching too_long also latches the result: low_blocks then stays there and the code is set
    // once. Until then a single block with enough current starts the count again. InitCallProgress
    // clears both counters.
    if (loop.blocks > blocks(1_s) || loop.low_blocks == too_long) return;
    ++loop.blocks;
    loop.low_blocks = ctx.hook.loopCurrent < ctx.afeConfig.low_current ? loop.low_blocks + 1 : 0;
    if (loop.low_blocks == too_long) set_code(ctx, CallProgressCode::no_loop_current);
}

void check_line_before_seizing(L1Context& ctx) {
    constexpr int readings = 6;
    CallProgressState& progress = ctx.callProgress;
    const bool reads_current_on_hook = ctx.afeConfig.options[0];
    if (reads_current_on_hook) {
        // Six readings, one a block, are averaged before the verdict, so one odd reading does not
        // decide it. Either verdict moves the type to on_hook, which ends the check.
        progress.loop.current_sum += AFEgetLoopCurrent(*ctx.afe);
        if (++progress.loop.blocks == readings) {
            const bool dead = progress.loop.current_sum / readings < ctx.afeConfig.line_in_use_current;
            AFEsetLineMonitor(*ctx.afe, 0);
            set_code(ctx, dead ? CallProgressCode::no_loop_current : CallProgressCode::on_hook);
            progress.type = on_hook;
        }
    }
    // This runs after the current check, so if both finish in the same block, line_in_use is the
    // code that remains.
    if (LIUDIsLineInUse(ctx.liud)) {
        set_code(ctx, CallProgressCode::line_in_use);
        AFEsetCallerId(*ctx.afe, 0);
        progress.type = on_hook;
    }
}

// ---- On hook.

void ringDetectionAndReporting(L1Context& ctx) {
    RingDetectorState& ring = ctx.callProgress.ring;
    bool ringing = RingDetect(ring, ctx.l1Block.rx);
    // With line audio let in, loud speech on another telephone can look like ringing.
    if (ringing && ctx.callProgress.type == on_hook && watches(ctx, line_watch::line_in_use)) {
        ringing = AFEgetRingStatus(*ctx.afe);
    }

    // Both edges are reported: the start of ringing with 0 cycles, the end with the count of the
    // last valid ring.
    const bool was_ringing = std::exchange(ring.reported, ringing);
    if (ringing != was_ringing) {
        report_event(ctx, {.kind = LineEventKind::ring,
                           .time_ms = static_cast<u16>(ring.total * 10 / 96),  // ms at 9600 Hz
                           .cycles = static_cast<u16>(ringing ? 0 : ring.last_valid_cycles)});
    }
    // The test is on the previous block's state, so the block in which ringing starts still
    // reaches the FSK receiver, and the block in which it ends does not.
    if (!was_ringing && ctx.callerIdOn && ctx.callerId.type != CallerIdType::dtmf) FskRx(ctx);
}

void polarityReversDetection(L1Context& ctx) {
    if (VoltagePolarityCheck(ctx.callProgress.polarity, ctx.l1Block.rx)) {
        report_event(ctx, {LineEventKind::polarity_reversal});
    }
}

void arm_polarity_detector(L1Context& ctx, bool armed) {
    // Called for every on-hook block, so it must act on a change only; otherwise the polarity
    // check would be restarted each time and never build up any history.
    if (armed == ctx.callProgress.polarity_armed) return;
    ctx.callProgress.polarity_armed = armed;
    VoltagePolarityCheckInit(ctx.callProgress.polarity);
    AFEioctl(*ctx.afe, AFEIoctlCode::ring_detect_mode, u32{armed});
}

void watch_other_telephones(L1Context& ctx) {
    const bool wanted = watches(ctx, line_watch::line_in_use);
    if (wanted != (ctx.afe->caller_id_mode != 0)) {
        AFEsetCallerId(*ctx.afe, wanted);
        LIUDInit(ctx.liud);
    }
    if (wanted && LIUDIsLineInUse(ctx.liud)) report_event(ctx, {LineEventKind::line_in_use});
}

void watch_on_hook(L1Context& ctx, std::span<const i32> levelled) {
    const CallProgressState& progress = ctx.callProgress;
    listen_for_fax(ctx, levelled);
    if (progress.ring_detection) {
        ringDetectionAndReporting(ctx);
        if (progress.polarity_armed) polarityReversDetection(ctx);
        if (ctx.callerIdOn) {
            CallerIDDtmfProcessing(ctx);
        } else if (progress.type == on_hook) {
            watch_other_telephones(ctx);
        }
    }
    // The type is read afresh: check_line_before_seizing may have moved it from line_check to
    // on_hook earlier in this same block.
    if (progress.type != on_hook) return;
    // With both polarity and line_in_use watched, neither branch is taken and the detector keeps
    // its present mode.
    if (!watches(ctx, line_watch::polarity)) {
        arm_polarity_detector(ctx, false);
    } else if (!watches(ctx, line_watch::line_in_use)) {
        arm_polarity_detector(ctx, true);
    }
}

// ---- Call waiting.

// Our own acknowledgement digit would be taken for the message; and the gain stays locked until the signal is steady.
void receive_call_waiting_id(L1Context& ctx) {
    constexpr i32 signal_level = 512;
    if (ctx.dial.dialling) return;
    FskAgc& agc = ctx.fskData.rx.agc;
    // The level comes from the previous block's FskRx. After a weak block the guard is 2, so the
    // first strong block makes it 1 and the second 0, which unlocks the gain. Further strong
    // blocks take it below 0 and do not unlock again.
    if (agc.level < signal_level) {
        ctx.callerId.agc_guard = 2;
    } else if (--ctx.callerId.agc_guard == 0) {
        agc.locked = false;
    }
    FskRx(ctx);
}

void CallProgressHandler(L1Context& ctx) {
    // The front end runs first whatever the type, as the off-hook and voice cases read
    // ctx.front.input after it.
    const auto levelled = p1FrontEnd(ctx.front, ctx.l1Block.rx, {.hum = true});
    switch (ctx.callProgress.type) {
    case off_hook:
        offHookLineStatusDetectionAndReporting(ctx);
        CallProgressRoutine_OffHook(ctx, ctx.front.input);
        break;
    case voice:
        CallProgressRoutine_OffHook(ctx, ctx.front.input);
        listen_for_fax(ctx, levelled);
        break;
    case line_check: check_line_before_seizing(ctx); [[fallthrough]];
    case on_hook: watch_on_hook(ctx, levelled); break;
    case call_waiting: receive_call_waiting_id(ctx); break;
    default: break;
    }
}

void arm_off_hook_detectors(ToneDetectors& tones) {
    BdInit(tones.BD, p1notch_300, p1notch_475, p1notch_650, 5, 3);
    // TONE_A is shared with arm_dial_tone_level, which gives it fixed thresholds instead; for
    // off_hook it is made adaptive here.
    for (ToneDetectRecord* detector : {&tones.TONE_A, &tones.TD_DIAL_struct}) {
        DetectToneInit(*detector);
        make_adaptive(*detector);
    }
}

}  // namespace

constinit const SeqTableEntry CallRxSeqTbl[] = {SEQ_ROW(CallProgressHandler, until_moved)};

void reset_call_progress(L1Context& ctx) {
    CallProgressState& progress = ctx.callProgress;
    // With type none, CallProgressHandler runs the front end and nothing else.
    progress.type = none;
    (*ctx.cram)[CommRamRegister::tone_bits] = 0;
    BusyDetectInit(ctx);
    CallProgressFilt_Init(progress.bank);
    for (int i = 0; i < std::ssize(progress.tone_params); ++i) CallProgressFilt_SetUpdateFlag(progress.bank, i);
}

void ModemInitCallProgress(L1Context& ctx) {
    // Bit 0 of the second payload byte turns ring detection on, and the first byte is the call
    // type. The command is acknowledged even if InitCallProgress does not accept the type.
    ctx.callProgress.ring_detection = ctx.reply.payload[1] & 1;
    if (!ctx.connect.originate) RingDetectInit(ctx.callProgress.ring);
    InitCallProgress(ctx, static_cast<CallProgressType>(ctx.reply.payload[0]));
    ModemSetC0Ack(ctx, DpCommandId::init_call_progress);
}

void InitCallProgress(L1Context& ctx, CallProgressType type) {
    AFEContext& afe = *ctx.afe;
    if (!ctx.voiceActive && ctx.blockPump != Legacy_DataPump) use_legacy_pump(ctx);
    AFEsetCallerId(afe, type == line_check);
    // For on_hook the detector is left alone, since watch_on_hook arms or disarms it from the
    // host's options.
    if (type != on_hook) arm_polarity_detector(ctx, false);
    ntdInit(ctx.tones.tone1100det, p1notch_1100);
    ctx.callProgress.loop = {};

    switch (type) {
    case on_hook:
        set_code(ctx, CallProgressCode::on_hook);
        RingDetectInit(ctx.callProgress.ring);
        BusyDetectInit(ctx);
        AFESetPulseDial(afe, {});
        break;
    case off_hook: arm_off_hook_detectors(ctx.tones); break;
    case voice:
        arm_dial_tone_level(ctx);
        if (ctx.dial.pulse) AFESetPulseDial(afe, {});
        break;
    case line_check:
        AFEsetLineMonitor(afe, 1);
        LIUDInit(ctx.liud);
        break;
    // Other types, call_waiting among them, leave the current type and the receive sequence as
    // they were, though the steps above the switch have already been carried out.
    default: return;
    }
    // Set before the sequence starts, so that the handler's first block already sees the new type.
    ctx.callProgress.type = type;
    start_rx(ctx, CallRxSeqTbl);
    if (type == voice && ctx.voice.pending) VoiceConfigDelayed(ctx);
}

void BusyDetectInit(L1Context& ctx) {
    arm_dial_tone_level(ctx);
    BdInit(ctx.tones.BDbusy, p1notch_300, p1notch_475, p1notch_650, 5, 3);
    PulseDetectInit(ctx.callProgress.CP_Pulse_struct);
}

void BusyDetect(L1Context& ctx, std::span<const i32> block) {
    // While voice is active the shared bank is left to vceDetectTone, which needs other protection
    // and gain settings.
    if (!ctx.voiceActive) CallProgressRoutine_OffHook(ctx, block);
}

void vceDetectTone(L1Context& ctx, std::span<const i32> block, bool speech, bool tones_likely) {
    CallProgressFilt_VoiceProtection(ctx.callProgress.bank, true, speech);
    const u8 tone_bits = run_filter_bank(ctx.callProgress, block, ChannelAgc::high_target);
    // The bank has run even when tones are unlikely, which keeps its filters current; reporting 0
    // then withdraws any bits the host was last given.
    report_tones(ctx, tones_likely ? tone_bits : 0);
}

}  // namespace k41::pump
