#include "modem/datapump/dsp/spectrum.h"

#include <algorithm>

#include "modem/common/fixed_point.h"
#include "modem/veks/veks.h"

namespace k41::pump {

bool allocate(Fft64& fft) {
    constexpr int order = 6;
    int size = 0;
    if (veksFFTInitAlloc_R_16s(&fft.spec, order, VekFftNormFlag::none, VekAlgHint::none) != VekStatusCode::ok)
        return false;
    veksFFTGetBufSize_R_16s(fft.spec, &size);
    fft.buffer = veksMalloc_8u(std::max(size, 1));
    return fft.buffer != nullptr;
}

void release(Fft64& fft) {
    if (fft.spec) veksFFTFree_R_16s(fft.spec);
    veksFree(fft.buffer);
    fft = {};
}

std::array<i64, Fft64::points / 2> squared_bins(const Fft64& fft, std::span<const i32> samples) {
    std::array<i16, Fft64::points> block;
    std::ranges::transform(samples.first(block.size()), block.begin(), [](i32 x) { return sat16(x); });
    std::array<i16, Fft64::points + 2> bins{};
    veksFFTFwd_RToCCS_16s_Sfs(block.data(), bins.data(), fft.spec, 4, fft.buffer);

    std::array<i64, Fft64::points / 2> squares;
    for (std::size_t k = 0; k < squares.size(); ++k) {
        const i64 re = bins[2 * k], im = bins[2 * k + 1];
        squares[k] = re * re + im * im;
    }
    return squares;
}

std::array<i32, Fft64::points / 2> power_spectrum(const Fft64& fft, std::span<const i32> samples) {
    std::array<i32, Fft64::points / 2> power;
    std::ranges::transform(squared_bins(fft, samples), power.begin(), [](i64 square) { return square >> 8; });
    return power;
}

}  // namespace k41::pump
