// The call-progress filter bank. The controller describes the country's tones; each becomes a channel with its own
// gain control, fourth-order filter, smoothed level and hysteresis.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "modem/common/types.h"
#include "modem/cram/packets.h"
#include "modem/datapump/dsp/filters.h"

namespace k41::pump {

struct CallProgressRouting {
    std::optional<int> pre_filter;  // another channel's filter, run first
    bool square = false;            // its output
    bool bypass_agc = false;
};

struct CallProgressChannel {
    struct Agc {
        i16 target, rate, gain;
    };

    CallProgressToneParams params{};
    CallProgressRouting routing;
    std::array<BiquadState, 2> states{};
    Agc agc{};
    i32 level = 0;
    bool enabled = false;
    bool present = false;
    bool reload = false;
};

struct CallProgressFilterBank {
    static constexpr int size = 8;

    std::array<CallProgressChannel, size> channels{};
    bool guard = false;   // speech hides the tones
    bool speech = false;  // in this block
    int guard_hold = 0;   // samples
};

enum class ChannelAgc : u8 { high_target, low_target };

void CallProgressFilt_Init(CallProgressFilterBank& bank);
void CallProgressFilt_SetUpdateFlag(CallProgressFilterBank& bank, int channel);
void CallProgressFilt_UpdateConstants(CallProgressFilterBank& bank, int channel, const CallProgressToneParams& params,
                                      ChannelAgc agc);
bool CallProgressFilt_AddTone(CallProgressFilterBank& bank, int channel, const CallProgressToneParams& params,
                              CallProgressRouting routing = {});
bool CallProgressFilt_RemoveTone(CallProgressFilterBank& bank, int channel);
bool CallProgressFilt_GetToneState(const CallProgressFilterBank& bank, int channel);
void CallProgressFilt_ChangeThresholds(CallProgressFilterBank& bank, int channel, int shift);
// `speech` is the voice-activity detector's verdict on the coming block.
void CallProgressFilt_VoiceProtection(CallProgressFilterBank& bank, bool enable, bool speech);

// The mask of the tones present, after one sample or after a block's last.
u8 CallProgressFilt_Detector(CallProgressFilterBank& bank, i16 x);

template <class Sample>
u8 CallProgressFilt_BatchDetector(CallProgressFilterBank& bank, std::span<const Sample> block) {
    u8 mask = 0;
    for (Sample x : block) mask = CallProgressFilt_Detector(bank, static_cast<i16>(x));
    return mask;
}

}  // namespace k41::pump
