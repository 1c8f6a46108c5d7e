#include "modem/datapump/v34/filters.h"

#include <utility>

#include "modem/common/fixed_point.h"

namespace k41::pump {
namespace {

u8* fir_memory(VekStatusCode (*size_of)(int, int*), int taps) {
    int size = 0;
    return size_of(taps, &size) == VekStatusCode::ok ? veksMalloc_8u(size) : nullptr;
}

}  // namespace

bool RealFir::allocate(int max_taps) { return (memory_ = fir_memory(veksFIRGetStateSize32s_16s, max_taps)); }
void RealFir::release() { veksFree(std::exchange(memory_, nullptr)); }
void RealFir::load(std::span<const i32> taps) {
    veksFIRInit32s_16s(&state_, taps.data(), static_cast<int>(taps.size()), 0, nullptr, memory_);
}

bool ComplexFir::allocate(int max_taps) { return (memory_ = fir_memory(veksFIRGetStateSize32sc_16sc, max_taps)); }
void ComplexFir::release() { veksFree(std::exchange(memory_, nullptr)); }
void ComplexFir::load(std::span<const Vek32sc> taps) {
    veksFIRInit32sc_16sc(&state_, taps.data(), static_cast<int>(taps.size()), 0, nullptr, memory_);
}

bool ComplexLms::allocate(LmsShape shape) {
    return veksFIRLMSMRInitAlloc32sc_16sc(&state_, nullptr, shape.taps, nullptr, 0, shape.spacing, shape.lag, 0) ==
           VekStatusCode::ok;
}
void ComplexLms::release() { veksFIRLMSMRFree32sc_16sc(std::exchange(state_, nullptr)); }

void ComplexLms::get_window(LmsShape shape, std::span<Vek16sc> samples) const {
    for (int i = 0; i < shape.taps; ++i) veksFIRLMSMRGetDlyVal32sc_16sc(state_, &samples[i], i * shape.spacing);
}

bool RealLms::allocate(LmsShape shape) {
    // The library's own step stays one: `adapt` hands it whole steps.
    return veksFIRLMSMRInitAlloc32s_16s(&state_, nullptr, shape.taps, nullptr, 0, shape.spacing, shape.lag, 0) ==
               VekStatusCode::ok &&
           veksFIRLMSMRSetMu32s_16s(state_, 1) == VekStatusCode::ok;
}

void RealLms::adapt(i32 error) {
    constexpr int q15 = 15;
    const i64 wanted = i64{error} * mu_ + remainder_;
    const i64 whole = k41::round_shift(wanted, q15);
    remainder_ = wanted - (whole << q15);
    if (whole != 0) veksFIRLMSMRUpdateTaps32s_16s(k41::sat32(whole << q15), state_);
}
void RealLms::release() { veksFIRLMSMRFree32s_16s(std::exchange(state_, nullptr)); }

}  // namespace k41::pump
