// What the AT commands set, apart from the S-registers. A name that spells a command starts with its sign:
// sl is \, per is %, hy is -, and is &, prn is ), qu is ", ast is *.
#pragma once

#include "modem/controller/at/registers.h"
#include "modem/controller/datapath/link_types.h"
#include "modem/controller/datapath/v80/v80.h"
#include "modem/cram/packets.h"

namespace k41::controller {

// ---- Service class.

enum class FaxClass : u8 { data = 0, class1 = 1, class2 = 2, voice = 8, class2_0 = 20, voice_view = 80 };
enum class VoiceCommandSet : u8 { none = 0, tia = 1, left = 21 };
enum class CallerIdReport : u8 { off, formatted, raw };

inline FaxClass fax_class = FaxClass::data;
inline FaxClass last_fax_class = FaxClass::data;  // the class in which adaptive answering takes a fax call
inline bool fax_adaptive_answer = false;
inline u8 fax_flow_control = 1;  // +FLO: 0 none, 1 XON/XOFF, 2 RTS/CTS
inline VoiceCommandSet voice_cmd_set = VoiceCommandSet::none;
inline CallerIdReport voice_caller_id = CallerIdReport::off;  // +VCID

constexpr bool is_fax(FaxClass c) { return c == FaxClass::class1 || c == FaxClass::class2 || c == FaxClass::class2_0; }
inline bool voice_set_installed() { return voice_cmd_set == VoiceCommandSet::tia; }
inline bool in_voice_mode() { return fax_class == FaxClass::voice && voice_set_installed(); }

// ---- The terminal.

inline constexpr u32 high_speed_rate = 2400;  // and above light the indicator
inline u32 dte_baud = 0;
inline u32 new_dte_baud = 0;  // when not 0, takes effect after the next result
inline u8 acu_data_bits = 0;
inline u8 acu_stop_bits = 0;
inline u8 char_size = 0;
enum class AcuParity : u8 { none, odd, even };
inline AcuParity acu_parity = AcuParity::none;
inline bool RLSD_reflects_CD_temp = false;  // &C, which reaches S21 only when the call has ended

enum class FlowMethod : u8 { none, xon_xoff, hardware, xon_xoff_passed };
inline FlowMethod flow_cntrl_dce_by_dte = FlowMethod::hardware;  // the two values of +IFC
inline FlowMethod flow_cntrl_dte_by_dce = FlowMethod::hardware;
inline u8 slX = 0;  // XON and XOFF pass through
inline u8 slG = 0;  // modem-to-modem flow control

inline BreakType break_type = BreakType::in_sequence;
inline u8 break_length = 0;  // 10 ms
inline bool break_signal_timed = false;
inline bool bypass_break = false;  // a break from the terminal is an escape

// ---- Reports.

inline u8 atW = 0;
inline u8 valueX = 0;
inline bool plus_MR_reporting = false;
inline bool plus_ER_reporting = false;
inline bool plus_DR_reporting = false;
inline bool plus_ILRR_reporting = false;

// ---- Modulation.

inline Modulation ms_mode = Modulation::v90;  // +MS
inline bool ms_automode = true;
inline u16 ms_min_tx_rate = 0;  // bit/s; 0 is the modulation's own limit
inline u16 ms_max_tx_rate = 0;
inline u16 ms_min_rx_rate = 0;
inline u16 ms_max_rx_rate = 0;
inline u8 automode = 0;  // a lower modulation is enabled
inline u8 plus_MSC_v34_src = 0;

enum class CallingTone : u8 { none, v25, v8_call_indicator };
inline CallingTone calling_tone = CallingTone::none;  // -C
inline u8 trellis = 0;                                // &U
inline u8 retrain_enabled = 0;                        // %E
inline u8 perG = 0;                                   // rate renegotiation
inline bool autofallback = false;
inline u8 bps_adjust = 0;  // \J: the terminal's rate follows the line's
inline u8 v32_retrain = 0;
inline u8 detect_disconnect_tone = 0;
inline u8 timing_offsl = 0;  // V.90's stored timing offset
inline u8 timing_offsh = 0;
inline u8 make_time = 0;  // &P, ms
inline u8 break_time = 0;

// ---- Error control (+ES, V.250 6.5.1) and compression.

enum class OriginateRequest : u8 { direct, buffered, v42_without_detection, v42, mnp, v80 = 6 };
enum class OriginateFallback : u8 { optional, optional_direct, required, lapm_required, mnp_required };
enum class AnswerFallback : u8 {
    direct,
    buffered,
    optional,
    optional_direct,
    required,
    lapm_required,
    mnp_required,
    v80 = 8,
};
inline OriginateRequest v25t_orig_rqst = OriginateRequest::v42;
inline OriginateFallback v25t_orig_fbk = OriginateFallback::optional;
inline AnswerFallback v25t_ans_fbk = AnswerFallback::optional;
inline u8 hyJ = 0;   // the V.42 detection phase is used
inline u8 slA = 0;   // MNP block size
inline u8 slL = 0;   // MNP block mode
inline u8 perA = 0;  // fall-back character
inline u8 perC = 0;  // MNP5
inline u8 selective_retrans = 1;
inline u8 acu_32bit_crc_enab = 0;

// +ETBM: what becomes of buffered data when a call ends.
enum class PendingData : u8 { discard, deliver, deliver_until_timeout };
inline PendingData etbm_pending_tx_data = PendingData::discard;
inline PendingData etbm_pending_rx_data = PendingData::discard;
inline u16 etbm_data_timer = 0;  // 10 ms

inline u8 compression = 0;  // +DS: directions
inline u8 compression_negot = 0;
inline u16 compression_dict_size = 2048;
inline u8 compression_string_len = 0;

// ---- V.80.

inline V80Settings v80_settings;  // +ESA
inline u16 itf_xoff_val = 320;    // +ITF
inline u16 itf_xon_val = 192;

// ---- V.92. The values are the commands' own (V.250 6.8), in several of which 0 means "enabled".

inline u8 V92_call_waiting = 2;    // +PCW
inline u8 V92_MOH_enable = 1;      // +PMH: 1 disables
inline u8 V92_MOH_timeout = 0;     // +PMHT
inline u8 V92_PCM_upstream = 1;    // +PIG: 1 disables
inline u8 V92_quick_connect = 3;   // +PQC: 3 disables
inline u8 V92_short_sequence = 0;  // +PSS
inline u8 V92_Allow_MOH_in_V34 = 0;
inline bool V92_ms_mode_active = true;
inline bool AnyV92FeatureEnabled() { return V92_ms_mode_active; }

// ---- Kept in profiles, and at most displayed.

inline u8 slC = 0, slI = 0, slN = 0, slQ = 0, slV = 0, hyK = 0, hyQ = 0, prnM = 0, quM = 0;
inline u8 andF = 0, andI = 0, andK = 0, perB = 0, astA = 0, astB = 0, link_negot = 0, bell_ccitt_preference = 0;

}  // namespace k41::controller
