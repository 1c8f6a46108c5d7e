// The line echo canceller: an 80-tap filter that takes the hybrid's echo of our microphone out of the line's signal.
//
// It does not learn from speech. The microphone is delayed by four blocks, and when it starts to speak into a silent
// line, the silence still on its way out is replaced by a burst of noise, on whose echo the filter is trained.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "modem/datapump/dsp/filters.h"
#include "modem/datapump/voice/speakerphone/levels.h"

namespace k41::pump {

// Tells activity from a noise floor that it learns. For its first two seconds everything counts as activity.
struct SilenceDetectorState {
    static constexpr i32 unknown_floor = 32767;

    int blocks = 0;
    i32 floor = unknown_floor;
    u32 history = 0;  // a bit for each block, the newest lowest; set: active
    int active_blocks = 0;

    // True when the block is silent.
    bool SilenceDetector(std::span<const i16> block);
};

class LineCanceller {
public:
    static constexpr int tap_count = 80;
    using Taps = std::array<i32, tap_count>;  // Q30

    // `bulk_delay` is the number of samples from sending to the filter's first tap. A good result of an earlier
    // training is tried first.
    void ECOpen(int bulk_delay);

    // Removes hum from `line`, puts it without the echo in `cancelled`, and replaces `microphone` by what is to be sent
    // now, through `level_control` unless that is the burst.
    template <class LevelControl>
    void run(VoiceBlock& microphone, VoiceBlock& line, VoiceBlock& cancelled, LevelControl level_control) {
        ECRun(microphone, line, cancelled);
        const bool in_burst = now_ - burst_start_ < burst_length && training();
        for (i16& sample : microphone) {
            i16& sent = sent_[now_++];
            sample = sent = in_burst ? sent : level_control(sent);
        }
    }

    bool training() const { return countdown_ != 0; }

private:
    static constexpr u32 burst_length = 4 * voice_block;

    // Indexed by sample time.
    struct History {
        std::array<i16, 1024> samples{};

        i16& operator[](u32 time) { return samples[time % samples.size()]; }
    };

    struct Profile {
        Taps taps;
        i32 reduction;
    };

    enum class Grade : u8 { poor, good, excellent };  // of a training, by what is left of the burst's echo

    void ECRun(const VoiceBlock& microphone, VoiceBlock& line, VoiceBlock& cancelled);
    void start_burst();
    void train();
    i32 train_pass(Taps& taps, i32 step);
    Grade judge(i32 echo, i32 residual) const;
    void end_series();
    i16 echo_at(u32 time, const Taps& taps);

    History sent_, heard_;
    u32 now_ = 0;
    int bulk_delay_ = 0;
    Taps taps_{};
    HumFilterState hum_;
    SilenceDetectorState line_silence_, microphone_silence_;

    u32 noise_ = 0;
    u32 burst_start_ = 0;
    int countdown_ = 0;  // blocks until the burst's echo is in
    int allowance_ = 0;  // bursts left in this series
    int retries_ = 0;
    i32 best_reduction_ = 0;
    bool checking_saved_ = false;
    bool trained_well_ = false;
    bool worth_saving_ = false;
    std::optional<Profile> saved_;
};

}  // namespace k41::pump
