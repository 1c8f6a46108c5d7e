// V.8 start-up. The pump sends and detects the tones and carries the octets; this builds the menus, runs the CI, CM, JM
// and CJ exchange, and chooses the modulation.
#pragma once

#include <span>

#include "modem/common/types.h"
#include "modem/cram/packets.h"

namespace k41::controller {

// The values of +A8E.
enum class V8OriginateMode : u8 { off = 0, automatic = 1, indicated = 6 };
enum class V8AnswerMode : u8 { off = 0, automatic = 1, indicated = 5 };
inline constexpr u8 v8_data_call = 0xC1;
inline constexpr u8 v8_voice_first_call = 0x21;

// The values of +A8A.
inline constexpr u8 v8_answer_tone = 1;
inline constexpr u8 plain_answer_tone = 2;

inline V8OriginateMode av8o = V8OriginateMode::automatic;
inline V8AnswerMode av8a = V8AnswerMode::automatic;
inline u8 av8cf = v8_data_call;

inline bool v8_enabled = false;
inline bool v8_running = false;
inline bool v8_negotiated_v42 = false;
inline u16 CI_timer = 0;  // counts down every 10 ms

void modem_init_v8();
void v8_orig();
void v8_answ();

// False until the exchange has taken its first step.
bool v8_has_begun();

// Ends V.8 and gives the line port back.
void v8_stop();

// After a handshake in the middle of a call: puts the line port back into the mode that V.8 found it in.
void restore_line_mode();

// This modem's CM, or its JM once the far end's CM has been heard.
std::span<const u8> v8_tx_message();

// Strikes from this modem's menu what `received` (from its sync octet on) lacks, and returns the best that is left.
Modulation process_JM_CM(std::span<const u8> received);

inline bool modem_v42_detection() { return v8_negotiated_v42; }

// A call that begins as a voice call.
void v8_voice_call_first_init();
void modem_vcf_ci_detect();

}  // namespace k41::controller
