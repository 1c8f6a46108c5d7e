// V.8bis: the dual-tone signals and the short HDLC messages by which two terminals agree on a mode, either by itself
// or under the host's control (+A8T, +A8R).
#pragma once

#include <array>
#include <optional>
#include <span>

#include "modem/common/types.h"
#include "modem/cram/packets.h"

namespace k41::controller {

enum class V8bisMode : u8 { off, automatic, host_controlled };

// Numbered as in +A8T and +A8R. The first six open with the initiating dual tone, the others with the responding one.
enum class V8bisSignal : u8 {
    none,
    mre,
    mrd,
    cre_low,
    cre_high,
    crd,
    esi,
    mrd_response_low,
    mrd_response_high,
    crd_response,
    esr,
};

// Which signals are reported.
enum class V8bisListening : u8 { initiating, responding, both };

struct V8bisMessage {
    std::array<u8, 16> octets{};
    u8 length = 0;

    std::span<const u8> bytes() const { return {octets.data(), length}; }
};

struct V8bisStatus {
    bool start_v8 = false;  // as soon as the transmitter allows
    bool active = false;
    bool listening = false;
    bool message_received = false;
    bool dual_tone_heard = false;
    bool host_controlled = false;  // and waiting for ATO
    bool heard_initiating = false;
    bool transmit_pending = false;
    bool answer_tone_indicated = false;
    bool transmitting = false;
};

inline V8bisMode av8b = V8bisMode::off;
inline V8bisStatus V8bis_Status;
inline bool ato_received = false;

// Set by +A8T, which then sets `transmit_pending`.
inline V8bisSignal v8bis_signal = V8bisSignal::none;
inline V8bisMessage v8bis_msg1;
inline V8bisMessage v8bis_msg2;
inline V8bisListening v8bis_sig_en = V8bisListening::initiating;
inline bool v8bis_msg_en = false;
inline bool v8bis_supp_delay = false;

inline V8bisMessage v8bis_rx_msg1;
inline V8bisMessage v8bis_rx_msg2;

inline std::optional<V8bisTone> V8bisToneReported;  // set by the reply dispatch
inline u16 v8bis_timer = 0;                         // counts down every 10 ms

void modem_init_v8bis();
void v8bis_Background();

}  // namespace k41::controller
