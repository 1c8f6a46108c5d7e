/*
 * Allocates and frees the filter and FFT objects that the V.90 and V.92 modems work with. Each
 * allocation chain stops at its first failure and leaves the pointers it has not reached as they
 * were, so the structure should start out empty. The matching Free releases what is there and
 * empties the structure, after which it can be allocated again.
 */
#include "modem/datapump/pcm/work_memory.h"

#include <algorithm>

#include "modem/services/wrappers.h"
#include "modem/veks/veks.h"

namespace k41::pump {
namespace {

bool allocate_lms(VekFirLmsMrState*& filter, int taps, int tap_spacing = 1, int adaptation_delay = 0) {
    return veksFIRLMSMRInitAlloc32s_16s(&filter, nullptr, taps, nullptr, 0, tap_spacing, adaptation_delay, 0) ==
           VekStatusCode::ok;
}

// Reserves memory of the size the library asks for and no more: no taps are given, so a filter has
// still to be set up in it before use.
bool allocate_fir(u8*& buffer, int taps) {
    int size = 0;
    veksFIRGetStateSize32s_16s(taps, &size);
    return (buffer = veksMalloc_8u(size));
}

bool allocate_fft(V92WorkMem& memory) {
    int size = 0;
    return veksFFTInitAlloc_R_16s(&memory.fft, V92WorkMem::fft_order, VekFftNormFlag::none, VekAlgHint::none) ==
               VekStatusCode::ok &&
           veksFFTGetBufSize_R_16s(memory.fft, &size) == VekStatusCode::ok &&
           (memory.fft_buffer = veksMalloc_8u(std::max(size, 1)));
}

}  // namespace

bool V90InitAlloc(V90WorkMem& memory) {
    KdPrintf("[QAW] V90InitAlloc started\n");
    const bool complete = allocate_lms(memory.feed_forward, V90WorkMem::feed_forward_taps, 2) &&
                          allocate_lms(memory.feedback, V90WorkMem::feedback_taps) &&
                          allocate_lms(memory.predictor, V90WorkMem::predictor_taps) &&
                          allocate_fir(memory.fixed_equaliser, V90WorkMem::fixed_equaliser_taps) &&
                          std::ranges::all_of(memory.up_sampler, [](u8*& phase) {
                              return allocate_fir(phase, V90WorkMem::up_sampler_taps);
                          });
    // Printed on success alone, so a start without a stop in the log marks a failed allocation.
    if (complete) KdPrintf("[QAW] V90InitAlloc stopped\n");
    return complete;
}

void V90Free(V90WorkMem& memory) {
    KdPrintf("[QAW] V90Free started\n");
    for (VekFirLmsMrState* filter : {memory.feed_forward, memory.feedback, memory.predictor})
        if (filter) veksFIRLMSMRFree32s_16s(filter);
    veksFree(memory.fixed_equaliser);
    for (u8* phase : memory.up_sampler) veksFree(phase);
    // With the pointers cleared, a second Free finds nothing to release twice.
    memory = {};
    KdPrintf("[QAW] V90Free stopped\n");
}

bool V92InitAlloc(V92WorkMem& memory) {
    KdPrintf("[QAW] V92InitAlloc started\n");
    // The adaptive and the fixed echo filter have the same number of taps, 100.
    const bool complete = allocate_lms(memory.adaptive_echo, V92WorkMem::echo_taps, 1, 1) &&
                          allocate_fir(memory.fixed_echo, V92WorkMem::echo_taps) &&
                          allocate_fir(memory.up_sampler, V92WorkMem::up_sampler_taps) && allocate_fft(memory);
    if (complete) KdPrintf("[QAW] V92InitAlloc stopped\n");
    return complete;
}

void V92Free(V92WorkMem& memory) {
    KdPrintf("[QAW] V92Free started\n");
    if (memory.adaptive_echo) veksFIRLMSMRFree32s_16s(memory.adaptive_echo);
    if (memory.fft) veksFFTFree_R_16s(memory.fft);
    for (u8* buffer : {memory.fixed_echo, memory.up_sampler, memory.fft_buffer}) veksFree(buffer);
    memory = {};
    KdPrintf("[QAW] V92Free stopped\n");
}

}  // namespace k41::pump
