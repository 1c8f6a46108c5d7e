/*
 * Watches the received signal during a call and asks for another rate or a retrain once it has
 * stayed good, poor or unusable for long enough. test_line_quality samples at most every 100 ms,
 * stops the timers that the sample contradicts, and then acts on it. line_quality_timer has to be
 * called on each tick, or neither the sampling nor the timers advance.
 */
#include "modem/controller/task/line_quality.h"

#include "modem/controller/at/settings.h"
#include "modem/controller/datapath/coordinator.h"
#include "modem/controller/datapath/ports/line_port.h"
#include "modem/controller/line/call_waiting.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/task/rates.h"
#include "modem/controller/task/supervisor_timer.h"
#include "modem/controller/transport/comm_ram_access.h"

namespace k41::controller {
namespace {

constexpr Duration sampling_period = 100_ms;
constexpr Duration patience = 5_s;  // with a signal that is poor, or good
constexpr Duration patience_when_unusable = 2_s;
constexpr Duration bit_error_period = 5_s;
constexpr u16 too_many_bit_errors = 16;

SupervisorTimer mse_good_timer;
SupervisorTimer mse_poor_timer;
SupervisorTimer mse_invalid_timer;
u16 sig_chk_timer = 0;
u16 BitErrorTimer = 0;
u16 BitErrors = 0;

// The rates last left upwards and downwards. Neither step is tried twice, so the rate cannot hunt.
u16 spd_of_prv_conn_up = 0;
// After a fall from 28800 and a climb back to it, another poor spell at 28800 leads to a retrain,
// or to nothing when retraining is off.
u16 spd_of_prv_conn_dn = 0;

const RateWindow& modulation_limits() {
    return modulation_mode_ass[mod_mode_to_mod_mode_ass_index(modulation_mode_negotiated)].rates;
}

bool may_change_rate() { return fffb_enabled && modulation_mode_negotiated >= Modulation::v32bis; }

SignalQuality v34_quality() {
    constexpr u16 most_sync_losses = 4, worst_good = 2560, best_poor = 10240, worst_poor = 18431;
    const DpV34Info report = get_v34_modulation_speeds();
    // Larger figures are worse: up to 2560 is good, up to 10239 acceptable, up to 18431 poor.
    // Beyond that, or with more than 4 sync losses, the signal is unusable.
    if (report.loss > most_sync_losses || report.quality > worst_poor) return SignalQuality::unusable;
    if (system_status == DataLinkStatus::lapm_up && BitErrorTimer == 0) {
        // The count is not restarted here, so later samples stay poor too and the 5 s of patience
        // can run out. A quieter window starts afresh below.
        if (BitErrors >= too_many_bit_errors) return SignalQuality::poor;
        restart_bit_error_count();
    }
    if (report.quality >= best_poor) return SignalQuality::poor;
    return report.quality > worst_good ? SignalQuality::acceptable : SignalQuality::good;
}

SignalQuality sample_quality() {
    // Acceptable stops all three timers and calls for no action, so a tone on the line does not
    // lead to a rate change.
    if (CWCIDStatus.tone_seen) return SignalQuality::acceptable;
    if (modulation_mode_negotiated == Modulation::v34) return v34_quality();
    return quality_of(get_register(CommRamRegister::signal_quality));
}

void fall_back() {
    spd_of_prv_conn_dn = rx_bit_rate;
    mt_reneg(rx_bit_rate - rate_step, false);
}

void tlq_mse_poor_invalid() {
    if (!mse_poor_timer.has_lasted(patience)) return;
    mse_poor_timer.stop();
    const bool room_below = rx_bit_rate > requested_rates.min_rx && rx_bit_rate > modulation_limits().min_rx;
    if (may_change_rate() && room_below && rx_bit_rate != spd_of_prv_conn_dn) return fall_back();
    if (retrain_enabled) mt_retrain();
}

void act_on_unusable_signal() {
    // For the first 2 s the signal counts as merely poor. After that a retrain comes first; with
    // retraining off, line_quality_may_adapt has made sure that fffb_enabled is set, and the rate
    // may fall to the modulation's minimum, whatever requested_rates says. At that minimum the
    // same rate is negotiated again.
    if (!mse_invalid_timer.has_lasted(patience_when_unusable)) return tlq_mse_poor_invalid();
    if (retrain_enabled) return mt_retrain();
    if (rx_bit_rate > modulation_limits().min_rx) return fall_back();
    mt_reneg(rx_bit_rate, false);
}

void act_on_good_signal() {
    const bool room_above = rx_bit_rate < requested_rates.max_rx && rx_bit_rate < modulation_limits().max_rx;
    if (!may_change_rate() || !room_above || rx_bit_rate == spd_of_prv_conn_up) return;
    if (!mse_good_timer.has_lasted(patience)) return;
    // Noted before the request: samples taken while rx_bit_rate is still the old rate then return
    // above instead of asking again.
    spd_of_prv_conn_up = rx_bit_rate;
    mt_reneg(rx_bit_rate + rate_step, false);
}

}  // namespace

void test_line_quality() {
    const Modulation modulation = modulation_mode_negotiated;
    if (modulation < Modulation::v22bis || modulation >= Modulation::v90) return;
    if (CWCIDStatus.alert_accepted || sig_chk_timer != 0 || !modem_has_connected) return;
    sig_chk_timer = ticks(sampling_period);
    signal_quality = sample_quality();

    if (signal_quality != SignalQuality::good) mse_good_timer.stop();
    if (signal_quality < SignalQuality::poor) mse_poor_timer.stop();
    if (signal_quality != SignalQuality::unusable) mse_invalid_timer.stop();
    if (!line_quality_may_adapt()) return;
    switch (signal_quality) {
    case SignalQuality::good: return act_on_good_signal();
    case SignalQuality::acceptable: return;
    case SignalQuality::poor: return tlq_mse_poor_invalid();
    case SignalQuality::unusable: return act_on_unusable_signal();
    }
}

void line_quality_timer() {
    for (SupervisorTimer* timer : {&mse_good_timer, &mse_poor_timer, &mse_invalid_timer}) timer->tick();
    count_down(sig_chk_timer);
    count_down(BitErrorTimer);
}

bool line_quality_may_adapt() { return (retrain_enabled || fffb_enabled) && operating_mode != OperatingMode::v80; }

bool signal_stays_unusable() {
    return signal_quality == SignalQuality::unusable && mse_invalid_timer.has_lasted(patience_when_unusable);
}

void stop_quality_timers() {
    mse_good_timer = mse_poor_timer = mse_invalid_timer = {};
    signal_quality = SignalQuality::acceptable;
}

// 0 equals no real rate, so a step in either direction is open again.
void forget_rate_attempts() { spd_of_prv_conn_up = spd_of_prv_conn_dn = 0; }

void restart_bit_error_count() {
    BitErrors = 0;
    BitErrorTimer = ticks(bit_error_period);
}

void ModemLogBitError() {
    constexpr u16 most = 0xFFFF;
    // Both counters stop at the top. BitErrors would wrap to 0 and look like a quiet line;
    // rx_frame_errors is wider but prints in 4 digits, where 0x10000 would show as 0000.
    if (BitErrors < most) ++BitErrors;
    const bool in_frames = line_isr_mode == LineIsrMode::lapm || line_isr_mode == LineIsrMode::mnp_block;
    if (in_frames && pound_ud.rx_frame_errors < most) ++pound_ud.rx_frame_errors;
}

}  // namespace k41::controller
