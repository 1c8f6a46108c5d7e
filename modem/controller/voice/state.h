// Where the voice controller stands.
#pragma once

#include "modem/common/duration.h"
#include "modem/common/types.h"
#include "modem/controller/line/kernel.h"

namespace k41::controller {

enum class VoiceStep : u8 {
    off,
    start_idle,
    idle,
    await_ringback,
    ringback_heard,
    connect,
    connected,
    streaming,
};

enum class VoiceActivity : u8 { idle, command, recording, playing };

enum class VoicePath : u8 { none, line, local_phone, speaker, line_muted, microphone, speakerphone, headset };

// Which of the two hands-free forms is selected.
enum class HandsFree : u8 { none, speakerphone, telephone_emulation };

struct VoiceState {
    VoiceStep step = VoiceStep::off;
    VoiceActivity activity = VoiceActivity::idle;
    VoicePath path = VoicePath::none;
    u8 selection = 0;  // the last +VLS value

    HandsFree hands_free = HandsFree::none;
    bool hands_free_running = false;
    bool call_screening = false;
    bool local_phone_takes_over = false;  // lifting it drops our audio path
    bool local_phone_reported = false;    // as off hook

    bool streaming() const { return activity >= VoiceActivity::recording; }
};

inline VoiceState vce;

inline bool vce_speakerphone_conn() { return vce.hands_free_running; }

// A time limit or a hold-off, on the line services' clock.
class VoiceTimer {
public:
    void start(Duration time) { until_ms_ = sys_clock_ms() + time.milliseconds(); }
    bool running() const { return sys_clock_ms() < until_ms_; }

    // Starts the timer unless it runs, and tells whether it did.
    bool try_start(Duration time) {
        if (running()) return false;
        start(time);
        return true;
    }

private:
    u64 until_ms_ = 0;
};

}  // namespace k41::controller
