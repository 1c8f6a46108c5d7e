// Data mode: frames go to the framer, while the error rate decides whether to step the rate down, or now and then up.
#include "modem/datapump/pcm/receive_states.h"

namespace k41::pump {
namespace {

constexpr i32 period_frames = data_frames(10_s);

// In rising order, as rxData compares with >=.
enum class ErrorLevel { none, few, many, severe };

void v90SendDataToURT(UrtState& urt, FrameBits frame) {
    // Low bits first, in pieces of at most 16: a frame of 42 bits goes out as 16, 16 and 10.
    for (int at = 0; at < frame.count; at += 16)
        UrtRxData(urt, std::min(16, frame.count - at), frame.bits >> at & 0xFFFF);
}

ErrorLevel errorLevelEstimate(const V9xPcmModem& modem) {
    if (!modem.flags.counts_frame_errors) {
        // Without frame errors to count, the present error is set against the one kept from
        // training. With trained at 100, up to 50 is none, up to 100 few, up to 400 many, and
        // anything above that severe.
        const int now = modem.eq.mse, trained = modem.mse;
        if (now > 4 * trained) return ErrorLevel::severe;
        if (now > trained) return ErrorLevel::many;
        return now > trained / 2 ? ErrorLevel::few : ErrorLevel::none;
    }
    // Errors that come in one burst say less about the line than scattered ones.
    const u32 bad = modem.ctx->urt.badFrameCount;
    // Twenty bad frames in six runs count double, since 20 / 4 is below 6, and make 40, which is
    // many; in five runs they stay at 20, which is few.
    const u32 weight = bad / 4 < modem.ctx->urt.badRunCount ? 2 * bad : bad;
    if (weight > 48) return ErrorLevel::severe;
    if (weight > 32) return ErrorLevel::many;
    return bad > 0 ? ErrorLevel::few : ErrorLevel::none;
}

void start_period(V9xPcmModem& modem) {
    modem.frames_this_period = 0;
    modem.mse_sum = 0;
    modem.ctx->urt.badFrameCount = modem.ctx->urt.badRunCount = 0;
}

// Two limits apply together, the rates both ends permit and the steps allowed at present. A result
// of 0 means that no rate is left.
int best_rate(V9xPcmModem& modem, int mse, int error_target) {
    return v9xGetRxDataRate(modem.constellation, modem.dil, mse, error_target,
                            modem.rate_change.allowed & modem.rate_mask);
}

void consider_stepping_down(V9xPcmModem& modem, ErrorLevel level) {
    if (modem.eq.mse > 8 * modem.mse) {
        modem.flags.retrain = true;
        return;
    }
    const int present = modem.constellation.rate_number;
    RateChange& change = modem.rate_change;
    // Bars the present rate, so that the search has to end lower. With many errors but no recent
    // step up, the present rate may win again, and then nothing happens.
    if (level == ErrorLevel::severe || change.last == RateChange::Last::up) change.allowed &= rates_up_to(present - 1);

    const int rate = best_rate(modem, modem.eq.mse, modem.constellation.error_target);
    if (rate == 0) {
        modem.flags.give_up_pcm();
    } else if (rate < present) {
        change.last = RateChange::Last::down;
        modem.flags.with_silence = true;
        start_renegotiation(modem, rate);
    }
}

void consider_stepping_up(V9xPcmModem& modem, int mse) {
    const int present = modem.constellation.rate_number;
    modem.rate_change.allowed = rates_up_to(present + 1);
    // Half the error target asks for some margin in hand, and the mask set above holds a step up
    // to one rate at a time.
    const int rate = best_rate(modem, mse, modem.constellation.error_target / 2);
    if (rate <= present) return;
    modem.rate_change.last = RateChange::Last::up;
    start_renegotiation(modem, rate);
}

void end_period(V9xPcmModem& modem, ErrorLevel level) {
    const int mean_mse = static_cast<int>(modem.mse_sum / (period_frames * frame_slots));
    modem.eq.predictor_step = std::min<i16>(modem.eq.predictor_step, 100);
    // The bad frames have to be reported before start_period clears their count.
    updL2Stat(modem, modem.flags.counts_frame_errors ? static_cast<int>(modem.ctx->urt.badFrameCount) : 0, mean_mse);
    start_period(modem);

    // After a long call the echo may have drifted from what the canceller learned.
    if (mean_mse > 2 * modem.mse && modem.block_count > pcm_blocks(1200_s)) modem.flags.retrain = true;

    // A period that follows a rate change does not count as settled. The exchange also wipes the
    // record, so that the next clean period may step up.
    const bool settled = std::exchange(modem.rate_change.last, RateChange::Last::none) == RateChange::Last::none;
    if (settled && level == ErrorLevel::none && modem.rate_change.hold_off == 0) consider_stepping_up(modem, mean_mse);
}

// Delivers a frame; false if a renegotiation has begun instead.
bool receive_user_data(V9xPcmModem& modem) {
    const bool far_end_asks = modem.r.V90DecRdt(modem.eq.sliced, modem.eq.references);
    if (!far_end_asks && !modem.renegotiation_requested) {
        deliver_frame(modem);
        return true;
    }
    const ConnectParams& connect = modem.ctx->connect;
    // A local request with neither a rate mask nor a rate word asks for the call to end. If only
    // the far end asks, the exchange yields false and cleardown is cleared.
    modem.flags.cleardown =
        std::exchange(modem.renegotiation_requested, false) && !connect.v90RateMask && !connect.v90RateWord;
    start_renegotiation(modem, modem.constellation.rate_number);
    return false;
}

}  // namespace

void deliver_frame(V9xPcmModem& modem) { v90SendDataToURT(modem.ctx->urt, decode_frame(modem)); }

void enter_data_mode(V9xPcmModem& modem, int upstream_rate, std::span<const i16> last_sent) {
    L1Context& ctx = *modem.ctx;
    PcmModeFlags& flags = modem.flags;
    // Whatever is not named here goes back to its default, so marks left by training or a
    // renegotiation do not reach data mode.
    flags = {.v92 = flags.v92,
             .uploading_profile = flags.uploading_profile,
             .data_mode = true,
             .counts_frame_errors = flags.counts_frame_errors};
    Ph2Control(ctx, Ph2ControlOp::reset_pcm_retrains);
    start_period(modem);
    modem.rate_change.allowed = rates_up_to(modem.constellation.rate_number);
    initL2Stat(modem, upstream_rate);
    initUD(modem, SignalLevel(last_sent));

    // Tested before the flag is set below, so the first entry goes to waitV42 and later ones
    // straight to rxData.
    skip_to(modem.rx, ctx.connect.connectFlags & call_flag::reached_data_mode ? rxData : waitV42);
    ctx.connect.connectFlags |= call_flag::reached_data_mode;
    report_status(ctx, PumpStatus::connected, true);
}

// The first rate was chosen for a link with error control.
void waitV42(V9xPcmModem& modem) {
    L1Context& ctx = *modem.ctx;
    if (!receive_user_data(modem)) return;
    if (!(LY2GetCramReg(*ctx.cram, CommRamRegister::controller_flags) & controller_flag::hdlc_framing)) return;

    if (!learns_nothing_new(modem)) start_profile_upload(modem);
    modem.flags.counts_frame_errors = true;
    ctx.connect.connectFlags |= call_flag::v42_confirmed;
    skip_to(modem.rx, rxData);
}

// None has come up: go down to a rate that needs none.
void resetErrorProbability(V9xPcmModem& modem) {
    modem.flags.counts_frame_errors = false;
    modem.constellation.error_target = error_target_unprotected;
    if (const int rate = best_rate(modem, modem.mse, error_target_unprotected))
        start_renegotiation(modem, rate);
    else
        modem.flags.give_up_pcm();
}

void rxData(V9xPcmModem& modem) {
    if (!receive_user_data(modem)) return;
    if (modem.rate_change.hold_off > 0) --modem.rate_change.hold_off;

    const ErrorLevel level = errorLevelEstimate(modem);
    // True for one frame in each block, so that a bad spell is not acted on again at every frame.
    const bool new_block = std::exchange(modem.last_rate_check, modem.block_count) != modem.block_count;
    if (level >= ErrorLevel::many && new_block && !L2DetectingCw(*modem.ctx->cram))
        consider_stepping_down(modem, level);
    if (++modem.frames_this_period == period_frames && modem.flags.data_mode) end_period(modem, level);
}

}  // namespace k41::pump
