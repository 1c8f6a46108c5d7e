// Start-up of the line modules, and the AT side's own module, which turns their reports into RING, auto-answer and
// the steps of dialling.
#include "modem/controller/line/line_services.h"

#include <algorithm>

#include "modem/common/duration.h"
#include "modem/controller/at/events.h"
#include "modem/controller/at/originate.h"
#include "modem/controller/at/output.h"
#include "modem/controller/at/registers.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/at/state.h"
#include "modem/controller/at/timers.h"
#include "modem/controller/line/blacklist.h"
#include "modem/controller/line/call_waiting.h"
#include "modem/controller/line/caller_id.h"
#include "modem/controller/line/country_script.h"
#include "modem/controller/line/daa.h"
#include "modem/controller/line/ring_detector.h"
#include "modem/controller/line/tone_detector.h"
#include "modem/controller/line/tone_generator.h"
#include "modem/controller/transport/indicators.h"
#include "modem/controller/voice/events.h"
#include "modem/controller/voice/requests.h"

namespace k41::controller {
namespace {

// S1 starts again from 0 when no ring has come for this long.
constexpr Duration ring_count_lifetime = 8_s;

void answer_automatically() {
    if (fax_class == FaxClass::voice) {
        build_event(AcuEventType::answer);
        return post_result(AcuResultCode::ok);
    }
    const bool needs_dtr = sr27::dtr_controls_calls || sr21::dtr_mode == DtrMode::hang_up;
    if (needs_dtr && !get_dte_DTR_status()) return;
    send_ok = false;
    sr14::originating = false;
    build_event(AcuEventType::answer);
    if (sr27::sync_mode == SyncMode::after_dialling) set_dte_cts(false);
}

void ring_heard(const RingReport& report) {
    post_result(in_voice_mode() && !distinctive_ring().enabled ? AcuResultCode::voice_ring : AcuResultCode::ring);
    if (in_voice_mode() && report.report_delay_100ms != 0) post_result(AcuResultCode::voice_ring_ends);
    caller_id_ring_counted();

    const u8 rings = ++s[sreg::ring_count];
    timer2 = ticks(ring_count_lifetime);

    // Caller ID comes between the first ring and the second.
    const u8 fewest_rings = voice_caller_id == CallerIdReport::off ? 1 : 2;
    if (s[sreg::auto_answer_rings] != 0 && rings >= std::max(s[sreg::auto_answer_rings], fewest_rings))
        answer_automatically();
}

void sys_ring_processing(const RingReport& report) {
    if (!vce_update_ring_det_info()) return;
    switch (report.kind) {
    case RingReport::Kind::unrecognised: break;
    case RingReport::Kind::burst_ended:
        if (in_voice_mode()) post_result(AcuResultCode::voice_ring_begins);
        post_result(AcuResultCode::ring_on_time);
        voice_dist_ring_time = report.duration_100ms;
        break;
    case RingReport::Kind::silence_ended:
        post_result(AcuResultCode::ring_off_time);
        voice_dist_ring_time = report.duration_100ms;
        if (in_voice_mode() && report.report_delay_100ms == 0) post_result(AcuResultCode::voice_ring_ends);
        break;
    case RingReport::Kind::ring: ring_heard(report); break;
    }
}

void ACU_shell(const SysEvent& event) {
    switch (event.request<AcuReport>()) {
    case AcuReport::next_dial_step: dp_vce_wait_complete(); return originate_dial_next_digit();
    case AcuReport::ring: return sys_ring_processing(event.get<RingReport>());
    case AcuReport::blacklist_verdict: return originate_blk_lst_status(event.get<BlacklistVerdict>());
    case AcuReport::off_hook:
    case AcuReport::script_finished: return;
    }
}

void s7_timeout(u32 result) {
    if (st_orig == OriginateStep::handshake) sys_blk_count_failure(CallFailure::no_carrier);
    if (in_voice_mode()) {
        post_hangup(AcuResultCode::none);
        post_result(AcuResultCode::no_answer);
    } else if (modifier_type != DialWait::quiet_answer) {  // that wait has a limit of its own
        post_hangup(static_cast<AcuResultCode>(result));
    }
}

// Redialling rules would be worthless if ATZ lifted them.
void reset_blacklist_unless_atz() {
    if (!at_z_command) clear_blacklisting();
}

}  // namespace

void sys_acu_init() {
    sys_initialization();
    sys_add_module(SysModuleId::acu, ACU_shell);
    sys_add_module(SysModuleId::daa, DAA_shell);
    sys_add_module(SysModuleId::dett, DETT_shell);
    sys_add_module(SysModuleId::detr, DETR_shell);
    sys_add_module(SysModuleId::gent, GENT_shell);
    sys_add_module(SysModuleId::blk, BLK_shell);
    sys_add_module(SysModuleId::setp, SETP_shell);
    sys_add_module(SysModuleId::detcw, DETCW_shell);

    daa_type = DaaType::standard;
    caller_id_state = CallerIdState::idle;
    DETT_init();
    DETR_init();
    GENT_init();
    setp_reset();
    reset_blacklist_unless_atz();
}

void sys_acu_soft_reset() {
    for (SysTimer* timer : {&acuInstance.s7_timer, &acuInstance.pause_timer, &acuInstance.dial_tone_timer,
                            &acuInstance.quiet_answer_timer, &acuInstance.ls_timer})
        sys_cancel_timer(*timer);
    if (daa_type != DaaType::silicon) daa_type = country_daa_type();
    sys_post(GentRequest::reset);
    sys_post(DaaRequest::reset);
    sys_post(DettRequest::reset);
    sys_post(DetrRequest::reset);
    sys_post(SetpRequest::reset);
}

void sys_acu_bg_task() {
    sys_bg_timer_ticker();
    DETR_Bg_CallProgressNotification();
    sys_background_task();
}

void InitiateCountryDependSReg() {
    sys_init_ptt_sregs();
    if (!sys_initialized()) return;
    sys_acu_soft_reset();
    reset_blacklist_unless_atz();
}

void sys_s7_timer_set(AcuResultCode result) {
    if (!acuInstance.s7_timer.running())
        sys_set_timer(acuInstance.s7_timer, s[sreg::carrier_wait] * 1000, {s7_timeout, raw(result)});
}

void sys_s7_timer_cancel() { sys_cancel_timer(acuInstance.s7_timer); }

void sys_init_ptt_sregs() {
    for (const SRegisterRule& rule : wwh.s_registers)
        if (rule.number < sreg::count) s[rule.number] = rule.initial;
    calling_tone = wwh.flags.calling_tone ? CallingTone::v25 : CallingTone::none;
}

std::optional<u8> CountryDependSRegRangeCheck(u8 number, u32 value) {
    const SRegisterRule* rule = std::ranges::find(wwh.s_registers, number, &SRegisterRule::number);
    if (rule == wwh.s_registers.end()) return std::nullopt;
    if (value < rule->min) return rule->min;
    if (value > rule->max) return rule->max;
    const bool excludes = rule->excluded_low != rule->unused && rule->excluded_high != rule->unused;
    if (excludes && value >= rule->excluded_low && value <= rule->excluded_high) return rule->excluded_high + 1;
    return value;
}

}  // namespace k41::controller
