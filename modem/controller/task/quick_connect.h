// V.92 quick connect: recognising a server that was called before, and starting from the stored line profile.
#pragma once

#include <array>

#include "modem/common/types.h"

namespace k41::controller {

// The two identifying messages, each sent twice over (V.92 8.2, 8.3).
inline constexpr std::array<u8, 6> QC1a = {0xFF, 0x55, 0x84, 0xFF, 0x55, 0x84};
inline constexpr std::array<u8, 6> QCA1a = {0xFF, 0x55, 0x86, 0xFF, 0x55, 0x86};

struct QuickConnectStatus {
    bool active = false;
    bool watching = false;     // The line port looks for the quick-connect octets.
    bool qc1a_due = false;     // QC1a is to go ahead of the CM.
    bool octets_seen = false;  // The line port has found them.
    bool answering = false;
    bool originating = false;
    bool reconnecting = false;  // The data link outlives this handshake: the line port's mode is saved.
    bool awaiting_report = false;
    bool profile_mismatch = false;  // The stored profile does not fit this line.
    bool store_usable = false;
    bool severe_mismatch = false;
};

enum class QuickConnectState : u8 {
    idle,
    request_qc1a,
    send_qca1a,
    send_menu,
    watch,
    choose,
    await_tone,
    await_silence,
    tone_ended,
    match_line,
    connect,
    listen_for_tone,
};

enum class QuickConnectRole : u8 { none, answering, originating };

inline QuickConnectStatus FRStatus{};
inline QuickConnectState FRState{};
inline u16 fr_timer{};    // Counts down every 10 ms.
inline bool FRDspMode{};  // The short start-up led to V.34.

// Whether +PQC, +PSS and +MS allow it.
bool quick_connect_enabled();

// Arms quick connect for the call about to start, if it is enabled and a profile is stored; `none` resets it.
void FRConfigure(QuickConnectRole role);
void FRBackground();

// How far the line is from the stored profile; from the reply dispatch, in interrupt context.
void line_match_reported(u8 distance);

}  // namespace k41::controller
