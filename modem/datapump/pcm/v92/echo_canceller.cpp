/*
 * Estimates the echo of our own sent samples with an FIR filter and takes it out of what is heard.
 * SetRealEcBuferSampl records sent blocks and RealEcRun heard ones, both numbered from the start,
 * so that `reference` can pair them through bulk_delay. RealEcRun then filters with fixed taps,
 * adapts over recent blocks or works through a re-run, as `adaptive` and `reruns_left` direct.
 * RealEcOpen must come first, since it supplies ec.memory and the filters.
 */
#include "modem/datapump/pcm/v92/echo_canceller.h"

#include <algorithm>
#include <memory>

#include "modem/common/fixed_point.h"
#include "modem/veks/veks.h"

namespace k41::pump {
namespace {

constexpr int taps = RealEcState::taps;
constexpr int dc_shift = 5;

// What had been sent, `age` samples earlier still, when the echo in heard sample `number` began.
i16 reference(const RealEcState& ec, u32 number, u32 age = 0) { return ec.sent[number - ec.bulk_delay - age]; }

// Learns from heard samples `first` to `end`, and leaves the last block of residuals.
void adapt_over(RealEcState& ec, u32 first, u32 end, PcmBlock& residuals) {
    VekFirLmsMrState* const lms = ec.memory->adaptive_echo;
    // A call may go back over old samples, so the filter's delay line is refilled first, oldest
    // sample first, with what was sent before `first`.
    for (u32 age = taps; age > 0; --age) veksFIRLMSMRPutVal32s_16s(reference(ec, first, age), lms);

    i32 error = 0;
    for (u32 number = first; number != end; ++number) {
        i32 estimate = 0;
        veksFIRLMSMRPutVal32s_16s(reference(ec, number), lms);
        veksFIRLMSMRUpdateTaps32s_16s(error, lms);  // the filter knows that this error is one sample old
        veksFIRLMSMROne32s_16s(&estimate, lms);
        const i16 residual = sat16(ec.heard[number] - round_shift(estimate, 14));
        // Later blocks overwrite earlier ones, which leaves the newest in order as long as the
        // stretch is whole blocks.
        residuals[(number - first) % pcm_block] = residual;
        error = residual / 2;
    }
}

u32 samples_per_call(const RealEcState& ec) { return (ec.look_back_blocks + 1) * pcm_block; }

void RealEcAdapt(RealEcState& ec, PcmBlock& block) {
    adapt_over(ec, ec.heard.end - samples_per_call(ec), ec.heard.end, block);
}

void continue_rerun(RealEcState& ec) {
    PcmBlock unused;
    const u32 first = ec.rerun_position;
    ec.rerun_position += std::min(samples_per_call(ec), ec.training_end - first);
    adapt_over(ec, first, ec.rerun_position, unused);
    if (ec.rerun_position != ec.training_end) return;

    // The pass is over. The next one starts again with a quarter of the step, say 800, then 200,
    // then 50, and after the last the fixed filter takes over.
    ec.rerun_position = ec.training_start;
    RealEcSetMu(ec, ec.mu / 4);
    if (--ec.reruns_left == 0) v92SwitchEchoCancellerToFixedMode(ec);
}

void cancel_with_fixed_taps(RealEcState& ec, PcmBlock& block) {
    PcmBlock echo;
    for (u32 i = 0; i < pcm_block; ++i) echo[i] = reference(ec, ec.heard.end - pcm_block + i);
    veksFIR32s_16s_ISfs(echo.data(), pcm_block, ec.fixed_filter, 30);
    veksSub_16s_I(echo.data(), block.data(), pcm_block);
}

}  // namespace

void RealEcOpen(RealEcState& ec, const V92WorkMem& memory, int bulk_delay) {
    std::construct_at(&ec);
    ec.memory = &memory;
    ec.bulk_delay = bulk_delay;
    veksFIRLMSMRSetTaps32s_16s(memory.adaptive_echo, nullptr);
    RealEcSetMu(ec, 0);
    v92SwitchEchoCancellerToFixedMode(ec);
}

// The receive path has no DC either, and the taps are too few to model its removal.
void SetRealEcBuferSampl(RealEcState& ec, const PcmBlock& sent) {
    for (const i16 sample : sent) {
        // A constant 64 comes out as 63, then 61, and fades to 0 as sent_dc takes it up.
        const i32 without_dc = (sample << 14) - (sample << (13 - dc_shift)) - ec.sent_dc;
        ec.sent_dc += without_dc >> dc_shift;
        ec.sent.append(sat16(without_dc >> 14));
    }
}

void RealEcRun(RealEcState& ec, PcmBlock& block) {
    for (const i16 sample : block) ec.heard.append(sample);
    if (!ec.adaptive)
        cancel_with_fixed_taps(ec, block);
    else if (ec.reruns_left > 0)
        continue_rerun(ec);
    else
        RealEcAdapt(ec, block);
}

void RealEcSetMu(RealEcState& ec, int mu) {
    ec.mu = mu;
    veksFIRLMSMRSetMu32s_16s(ec.memory->adaptive_echo, mu / 2);
}

void v92SwitchEchoCancellerToAdaptiveMode(RealEcState& ec) {
    ec.adaptive = true;
    ec.reruns_left = 0;
    // The next RealEcRun adapts over look_back_blocks old blocks and the new one, so training
    // starts that far back. look_back_blocks must be set before the switch.
    ec.training_start = ec.heard.end - ec.look_back_blocks * pcm_block;
}

void v92SwitchEchoCancellerToFixedMode(RealEcState& ec) {
    std::array<i32, taps> learned;
    std::array<i16, taps> history;
    veksFIRLMSMRGetTaps32s_16s(ec.memory->adaptive_echo, learned.data());
    // Newest first, so that the fixed filter carries on without a gap. Right after opening, the
    // numbers wrap below zero and land on zeroed ring entries.
    for (u32 i = 0; i < taps; ++i) history[i] = reference(ec, ec.heard.end, i + 1);
    veksFIRInit32s_16s(&ec.fixed_filter, learned.data(), taps, 0, history.data(), ec.memory->fixed_echo);
    ec.adaptive = false;
}

void rerun_echo_training(RealEcState& ec, int passes) {
    // Heard blocks are still appended during the re-runs, so the stretch must stay within the ring
    // until the last pass is done.
    ec.training_end = ec.heard.end;
    ec.rerun_position = ec.training_start;
    ec.reruns_left = passes;
}

}  // namespace k41::pump
