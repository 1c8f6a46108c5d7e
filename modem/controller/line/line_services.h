// The line services as the rest of the controller sees them: start-up, the background pass, and one small function for
// each thing that can be asked of the line modules. Dialling steps go straight to the modules through `sys_post`.
#pragma once

#include <optional>
#include <string_view>

#include "modem/common/types.h"
#include "modem/controller/line/country_record.h"
#include "modem/controller/line/kernel.h"

namespace k41::controller {

enum class AcuResultCode : u8;

// The timers that the AT unit runs on the line-services clock. A soft reset cancels them all.
struct AcuInstance {
    SysTimer s7_timer;
    SysTimer pause_timer;
    SysTimer dial_tone_timer;
    SysTimer quiet_answer_timer;
    SysTimer ls_timer;  // The steps of the line check before dialling.
};

inline AcuInstance acuInstance{};

// Start-up and running.

void sys_acu_init();
void sys_acu_soft_reset();
void sys_acu_bg_task();

// After ATZ, a change of country or a script: the country's S-register defaults, then a soft reset.
void InitiateCountryDependSReg();

// The hook.

void sys_change_hook_state(bool off_hook);

// True off hook.
bool sys_get_hook_state();

// The selected DAA row's values; zeros while there is none.
TxLevelOffsets sys_get_daa_tx_level_offset();
u16 sys_get_flash_time_ms();

// Call-progress tones.

// Listens for the tones that the result-code set (or voice mode) asks for.
void sys_det_ptt_tones();

// Listens for one tone more; ring-back is never re-armed, since it stays armed by itself.
void sys_re_enable_det_tone(ToneId tone);
void sys_stop_det_tones();

// Takes one detected tone.
ToneId sys_check_tone_detection();
bool sys_ptt_tones_isDialtoneEnabled();

// For how many milliseconds the youngest tone now present has been on; 0 when there is none.
u16 sys_ptt_tones_min_last_segment();

// Tones sent for the voice commands. Each ends in a next-dial-step report.

void sys_decode_dtmf_tone(char digit, u16 on_ms, u16 off_ms);
void sys_set_voice_dtmf_tone(u16 first_hz, u16 second_hz, u16 duration_ms);

// Rings.

void sys_set_dist_ring(bool enable, u8 report_delay_100ms);
bool sys_IsCidAvailable();
bool sys_IsRingLineActive();

// The blacklist.

// The verdict arrives through `originate_blk_lst_status`.
bool sys_blk_check_number(std::string_view dial_string);

// Enters the attempt as failed, if the country keeps a blacklist and counts this kind of failure.
void sys_blk_count_failure(CallFailure failure);
void sys_blk_activate_last_entry();
void sys_blk_cancel_last_entry();
void sys_blk_pause_after_success();
void sys_store_blklst_state_in_global_memory();
void sys_restore_blklst_state_from_global_memory();
void clear_blacklisting();

// Country scripts.

void sys_acu_start_load_script();
void sys_acu_start_show_ptt_table(u8 table);

// True while the script loader or the table viewer owns the AT port's input.
bool loading_test_script();

// The wait for carrier.

// Unless it already runs: after S7 seconds the call is given up with `result`.
void sys_s7_timer_set(AcuResultCode result);
void sys_s7_timer_cancel();

// The country's S-register rules.

void sys_init_ptt_sregs();

// What the country lets register `number` take in place of `value`; nothing when it has no rule for that register.
std::optional<u8> CountryDependSRegRangeCheck(u8 number, u32 value);

}  // namespace k41::controller
