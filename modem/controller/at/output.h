// Everything the modem says in command mode: numbered results and free text. "Line end" is S3 then S4.
#pragma once

#include "modem/controller/at/result_code.h"
#include "modem/controller/at/text.h"

namespace k41::controller {

enum class InfoForm : u8 {
    line = 0,        // text, line end
    framed = 1,      // line end, text, line end
    opening = 2,     // line end, text
    bare = 3,        // text
    translated = 4,  // text, with S3 for each CR and S4 for each LF
};

// Quiet mode does not silence these.
void output_info(std::string_view text, InfoForm form);
void output_response(std::string_view text);  // a whole answer: framed under V1, a line under V0
void output_opening(std::string_view text);   // the start of one: opening under V1, bare under V0
void output_send_cr_lf();
void send_char(char c);
inline void PutString(std::string_view text) { output_info(text, InfoForm::translated); }

template <class... Arguments>
void hprintf(std::string_view format, const Arguments&... arguments) {
    const std::array<FormatArgument, sizeof...(Arguments)> varArgs{FormatArgument(arguments)...};
    PutString(format_text(format, varArgs));
}

// Prints at once; post_result keeps a result in order with the other events.
void output_result(AcuResultCode code);
void finish_result();  // waits until what has just been printed has left

inline const char* message_ptr = nullptr;  // the text of bare_message and framed_message
inline u8 voice_dist_ring_time = 0;        // 0.1 s, the figure after DRON= and DROF=
inline bool result_message_sent = false;

// Handlers of the message event.
void idle_at_msg();
void parse_at_msg();
void orig_at_msg();
void online_at_msg();

}  // namespace k41::controller
