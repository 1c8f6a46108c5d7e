// The near-end echo canceller under a PCM upstream: 100 real taps on the line samples themselves.
//
// It has little time to learn, only MD's 0.3 s, so it keeps what it sent and heard. While adapting it goes over the
// last few blocks again with each new one, and afterwards it can run over the whole stretch again with smaller steps.
#pragma once

#include "modem/datapump/pcm/downstream/front_end.h"

namespace k41::pump {

struct RealEcState {
    static constexpr int taps = V92WorkMem::echo_taps;
    static constexpr u32 ring_size = 8192;

    // Indexed by the number of the sample since the start.
    struct Recording {
        std::array<i16, ring_size> samples{};
        u32 end = 0;

        i16 operator[](u32 number) const { return samples[number % ring_size]; }
        void append(i16 sample) { samples[end++ % ring_size] = sample; }
    };

    const V92WorkMem* memory = nullptr;
    VekFirState* fixed_filter = nullptr;
    bool adaptive = false;

    Recording sent, heard;
    i32 sent_dc = 0;     // Q14
    u32 bulk_delay = 0;  // from sending a sample to the first tap
    int mu = 0;
    int look_back_blocks = 0;

    u32 training_start = 0, training_end = 0;  // in `heard`
    int reruns_left = 0;
    u32 rerun_position = 0;
};

void RealEcOpen(RealEcState& ec, const V92WorkMem& memory, int bulk_delay);
void SetRealEcBuferSampl(RealEcState& ec, const PcmBlock& sent);

// Takes the echo out of a block, except during re-runs, when nothing is being received.
void RealEcRun(RealEcState& ec, PcmBlock& block);

void RealEcSetMu(RealEcState& ec, int mu);
void v92SwitchEchoCancellerToAdaptiveMode(RealEcState& ec);
void v92SwitchEchoCancellerToFixedMode(RealEcState& ec);

// Ends the training, goes over it `passes` times more, each with a quarter of the last step, and then stays fixed.
void rerun_echo_training(RealEcState& ec, int passes);

}  // namespace k41::pump
