// The small commands to the data pump: call progress, dialling, tones, levels, the speaker and the fax modulations.
#pragma once

#include "modem/common/types.h"
#include "modem/cram/packets.h"

namespace k41::controller {

enum class TxLevelKind : u8;

// ---- Call progress.

// The first three are the pump's own; `connected` only records that a call is up.
enum class CallProgressMode : u8 { off = 0, dialling = 1, handshake = 2, connected = 3 };

// The tones of the line services (numbered as ToneId) and the pump's own codes (as CallProgressCode).
enum class CallProgress : u8 {
    none = 0,
    dial_tone = 1,
    ring = 2,
    busy = 3,
    silence = 4,  // also: on hook
    ringback = 5,
    answer_tone = 6,
    ring_ended = 7,
    disconnect_tone = 8,
    no_loop_current = 9,
    over_current = 10,
    distinctive_ring_on = 13,
    distinctive_ring_off = 14,
    congestion = 15,
    send_cm = 32,
    classifying_answer = 34,
};

inline CallProgressMode call_progress_state = CallProgressMode::off;

// Switching off after a call also resets the pump; switching on first ends any caller-ID reception.
void init_call_progress(CallProgressMode mode);
void dp_init_call_progress(CallProgressMode mode);  // without the reset, and without recording the mode
void packet_modem_init_call_progress(CallProgressMode mode);

// The pump's code if it has one to report, else a tone taken from the line services.
CallProgress call_progress();

// ---- Dialling and tones.

void modem_config_dtmf_dial(u8 on_ms, u8 off_ms, u16 inter_digit_ms = 0);
void modem_config_pulse_dial(u8 make_ms, u8 break_ms, u16 inter_digit_ms);
void modem_dial_digit(char digit);

// The increment of a 16-bit phase at 9600 samples a second.
constexpr u16 phase_step(u16 hz) { return static_cast<u16>(hz * 68265u / 10000); }

// `single` plays the first step alone, at the transmit level; `pair` plays both at the DTMF levels.
enum class ToneControl : u8 { off = 0, pair = 1, single = 5 };
void send_tone_steps(u16 first_step, u16 second_step, ToneControl control);
void dp_send_dual_tone(u16 first_hz, u16 second_hz, bool on);
void dp_set_dtmf_levels(u8 low_group, u8 high_group);  // tenths of a dB below 0 dBm

// ---- Levels and the speaker.

void ModemSetTxLevel(TxLevelKind kind);
void set_guard_tone(u8 tone);
void set_speaker(bool on);
void set_volume(u8 level);
bool speaker_is_on();

// ---- Fax.

// The +FTM and +FRM numbers: 24 is V.27ter at 2400 bit/s, 146 V.17 at 14,400 with short training, 3 is V.21.
inline constexpr u8 fax_silence_code = 1;
void modem_fax_configure(u8 modulation_code, bool transmit);
void mt_terminate_link();  // stops the fax transmitter if it is on
void mt_fax_set_data_timeout(u16 timeout);

// ---- The V.90 timing offset, which is kept from call to call.

void download_v90_timing_offset();
void check_v90_timing_offset();

// ---- Wake on ring.

void modem_acpi_cid_init();

// Replays the ring edges and the caller ID that the pump stored while the host slept.
void modem_acpi_ring();

}  // namespace k41::controller
