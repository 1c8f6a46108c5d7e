// What the voice pump listens for on the line: keys, call-progress and calling tones, silence, and the local handset.
// The detectors are those of the 9600 Hz pump, so each block is resampled for them.
#pragma once

#include <span>

#include "modem/afe/driver.h"
#include "modem/common/duration.h"
#include "modem/datapump/dsp/filters.h"
#include "modem/datapump/lowspeed/tones/detectors.h"
#include "modem/datapump/lowspeed/tones/dtmf_receiver.h"
#include "modem/datapump/lowspeed/tones/front_end.h"
#include "modem/datapump/voice/activity.h"

namespace k41::pump {

struct DialState;
struct L1Context;

struct VoiceSilenceReport {
    bool armed = false;
    u8 period_100ms = 0;
    int quiet_blocks = 0;
    bool reported = false;  // since the line was last active
};

// The dialler's tones come back from the line: at once from the near hybrid, and a round trip later from the far one.
// Until that echo has passed, no call-progress or calling tone is reported, nor any key that the dialler sent.
struct VoiceOwnTones {
    int echo_blocks = 0;  // still to come
    u16 keys = 0;         // one bit for each
};

// The rhythm of the fax calling tone, in blocks.
struct VoiceCngCadence {
    static constexpr int tone_need = (400_ms).at(legacy_rate);   // samples of 1100 Hz to a detection
    static constexpr int shortest_gap = 270, longest_gap = 370;  // blocks (2.7 and 3.7 s), both excluded

    enum class State : u8 { waiting, tone_on, gap };
    State state = State::waiting;
    int counter = 0;  // blocks
};
void vceFaxDetectInit(VoiceCngCadence& cadence);

struct VoiceLineWatch {
    DtmfReceiver dtmf;
    VoiceOwnTones own;
    VadState vad;
    VtdState vtd;
    VoiceSilenceReport silence;
    HandsetStatus handset = HandsetStatus::unchanged;

    HumFilterState hum;
    NotchToneDetector tone_1100;
    NotchToneDetector tone_1300;
    VoiceCngCadence cng;
    int bursts_of_1300 = 0;  // kept until they are reported, whatever happens meanwhile
    bool in_burst_of_1300 = false;
};

// When the voice pump starts, and at each change of mode.
void start_line_watch(VoiceLineWatch& watch);
void rearm_line_watch(VoiceLineWatch& watch);
// The speech and tone discriminators start afresh at every activation of the pump.
void restart_activity_watch(VoiceLineWatch& watch);

// Once for each block, whether or not the line is watched.
void follow_dialler(VoiceLineWatch& watch, const DialState& dial, bool dialling);

// Each runs once for a block, and reports to the controller what it finds.
void watch_line(L1Context& ctx);
void vceDetectSilence(L1Context& ctx);
void watch_for_v8bis(L1Context& ctx);  // after watch_line

}  // namespace k41::pump
