/*
 * Allocates and frees the filters and transform of V.34's working memory. One overloaded visitor
 * lists each owner's filters with their sizes, and both allocation and release walk that list, so
 * a filter added there is covered by both. Allocation gives up at the first failure and returns
 * false, leaving the earlier objects in place for the matching free function.
 */
#include "modem/datapump/v34/work_list.h"

#include <utility>

#include "modem/services/wrappers.h"

namespace k41::pump {
namespace {

template <class Visit>
void for_each_filter(Ph2LibObjects& objects, Visit visit) {
    visit(objects.band_re, dpsk_band_taps);
    visit(objects.band_im, dpsk_band_taps);
    visit(objects.probe_comb, dpsk_comb_taps);
}

template <class Visit>
void for_each_filter(V34WorkList& list, Visit visit) {
    const auto visit_pair = [&](FirPair& pair, int taps) {
        visit(pair.re, taps);
        visit(pair.im, taps);
    };
    // The 48-tap pulse is split over the three sample phases, so each shaping filter gets 48 / 3 =
    // 16 taps, while the control channel's filters below take all 48.
    for (int phase = 0; phase < v34_samples_per_symbol; ++phase) {
        visit_pair(list.shaping[phase], v34_pulse_taps / v34_samples_per_symbol);
        visit(list.near_echo[phase], v34_echo_shape);
        visit(list.far_echo[phase], v34_echo_shape);
    }
    visit(list.preemphasis, preemphasis_taps);
    visit(list.equaliser, v34_equaliser_shape);
    visit(list.tail, v34_tail_shape);
    visit(list.jitter, v34_jitter_shape);
    visit_pair(list.control_shaping, v34_pulse_taps);
    visit_pair(list.control_baseband, v34_pulse_taps);
    visit(list.control_input, control_input_taps);
    visit(list.control_equaliser, control_equaliser_shape);
}

bool allocate_filters(auto& owner) {
    bool good = true;
    // The && skips `allocate` once one has failed; the walk goes on but touches nothing more.
    for_each_filter(owner, [&](auto& filter, auto size) { good = good && filter.allocate(size); });
    return good;
}

void release_filters(auto& owner) {
    for_each_filter(owner, [](auto& filter, auto) { filter.release(); });
}

}  // namespace

bool Phase2InitAlloc(Ph2LibObjects& objects) {
    KdPrintf("[QAW] Phase2InitAlloc is started\n");
    int size = 0;
    // The order matters: the buffer size is asked of a context that must already exist. A size of
    // 0 counts as success and leaves the buffer null.
    const bool complete = allocate_filters(objects) &&
                          veksFFTInitAlloc_C_16sc(&objects.fft, probe_fft_order, VekFftNormFlag::forward_by_n,
                                                  VekAlgHint::none) == VekStatusCode::ok &&
                          veksFFTGetBufSize_C_16sc(objects.fft, &size) == VekStatusCode::ok &&
                          (size == 0 || (objects.fft_buffer = veksMalloc_8u(size)));
    if (complete) KdPrintf("[QAW] Phase2InitAlloc is stopped\n");
    return complete;
}

void Phase2Free(Ph2LibObjects& objects) {
    // Each pointer is nulled as it is handed over, so a repeated call does not free the old one
    // again.
    if (objects.fft) veksFFTFree_C_16sc(std::exchange(objects.fft, nullptr));
    veksFree(std::exchange(objects.fft_buffer, nullptr));
    release_filters(objects);
    KdPrintf("[QAW] Phase2Free stopped\n");
}

bool V34InitAlloc(V34WorkList& list) { return allocate_filters(list); }
void V34Free(V34WorkList& list) { release_filters(list); }

}  // namespace k41::pump
