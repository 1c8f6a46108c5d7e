// The signals that the exchange sends: progress tones, ringing, caller ID and the call-waiting alert.
#pragma once

#include "rig/line/line_time.h"

#include <span>
#include <string>
#include <vector>

namespace rig {

// One or two frequencies (0 for none), steady or cadenced.
struct ProgressTone {
    double low_hz = 0;
    double high_hz = 0;
    double dbm = -20;  // of each frequency, at the subscriber
    double on_ms = 0;  // 0 for a steady tone
    double off_ms = 0;

    // Whether it sounds, `position` line samples after it began.
    bool on_at(LineIndex position) const;
    void add_to(std::span<float> samples, LineIndex position) const;
};

struct TonePlan {
    ProgressTone dial{350, 440, -16};
    ProgressTone ring_back{440, 480, -19, 2000, 4000};
    ProgressTone busy{480, 620, -21, 500, 500};
    ProgressTone congestion{480, 620, -21, 250, 250};
    ProgressTone ringing{20, 0, -3.5, 2000, 4000};  // what the card's isolation lets through: a peak of 24,000
};

struct CallerId {
    std::string number;
    std::string name = "K41 RIG";
    std::string date_time = "01020304";  // MMDDhhmm
};

// A finished signal at the line's rate.
using Clip = std::vector<float>;

// A multiple-data message in Bell 202 FSK. Off hook it goes without the channel seizure.
Clip caller_id_signal(const CallerId& caller, bool off_hook);

// 440 Hz for the subscriber, then 2130 + 2750 Hz for the equipment.
Clip call_waiting_signal();

// A reversal of the line's polarity, as it looks behind the card's isolation.
Clip polarity_reversal_signal();

}  // namespace rig
