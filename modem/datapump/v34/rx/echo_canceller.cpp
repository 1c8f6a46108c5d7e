#include "modem/datapump/v34/rx/echo_canceller.h"

#include <algorithm>
#include <utility>

#include "modem/common/decibels.h"
#include "modem/datapump/dsp/filter_design.h"
#include "modem/datapump/v34/tx/modulator.h"

namespace k41::pump {
namespace {

// Of the samples 1, 3, 5... before the centre; those after it count negative.
constexpr auto hilbert_taps = [] {
    const auto ideal =
        design::centred<2 * hilbert_delay + 1>([](double t) { return t == 0 ? 0 : 2 / (cmath::pi * t); });
    const auto windowed = design::quantised(design::kaiser_windowed(ideal, 2));
    std::array<i16, (hilbert_delay + 1) / 2> taps{};
    for (unsigned i = 0; i < taps.size(); ++i) taps[i] = windowed[hilbert_delay + 2 * i + 1];
    return taps;
}();

void open(EchoFilters& filters, bool keep_taps) {
    for (ComplexLms& filter : filters.phases) {
        if (!keep_taps) filter.clear_taps();
        filter.clear_line();
    }
    filters.output_shift = EchoFilters::unit_shift;
    filters.error_shift = 0;
    filters.still.fresh = false;
}

void take_rows(StillEchoTaps& still, const EchoFilters& filters) {
    constexpr int taps = StillEchoTaps::taps;
    for (int k = 0; k < v34_samples_per_symbol; ++k) {
        std::array<Vek32sc, taps> natural;  // the newest symbol's tap first
        filters.phases[k].get_taps(natural.data());
        std::array<i16, 2 * (taps + 1)> real{}, imaginary{};  // behind a pair of zeros
        for (int i = 0; i < taps; ++i) {
            const auto re = static_cast<i16>(natural[taps - 1 - i].re >> 16);
            const auto im = static_cast<i16>(natural[taps - 1 - i].im >> 16);
            real[2 * i + 2] = re;
            real[2 * i + 3] = static_cast<i16>(~im);
            imaginary[2 * i + 2] = im;
            imaginary[2 * i + 3] = re;
        }
        std::ranges::copy(std::span(real).first(2 * taps), still.real_rows[k].begin());
        std::ranges::copy(std::span(imaginary).first(2 * taps), still.imaginary_rows[k].begin());
        still.newest_real[k] = {real[2 * taps], real[2 * taps + 1]};
        still.newest_imaginary[k] = {imaginary[2 * taps], imaginary[2 * taps + 1]};
    }
    // Those under the taps, oldest first, then the one before them.
    std::array<PackedCplx16, StillEchoTaps::kept> window;
    filters.phases[0].get_window({StillEchoTaps::kept, 1, 0}, window);
    std::rotate(window.begin(), window.end() - 1, window.end());
    still.imaginary_sum = 0;
    for (int i = 0; i < StillEchoTaps::kept; ++i) {
        if (i > 0) still.imaginary_sum += window[i].im;
        for (const int at : {2 * i, 2 * (StillEchoTaps::kept + i)}) {
            still.line[at] = window[i].re;
            still.line[at + 1] = window[i].im;
        }
    }
    still.oldest = 0;
    still.fresh = true;
}

// Brings the filters' lines up to this one, which they are to work with from now on.
void leave_still(EchoFilters& filters) {
    StillEchoTaps& still = filters.still;
    if (!std::exchange(still.fresh, false)) return;
    std::array<PackedCplx16, StillEchoTaps::kept> line;
    for (int i = 0; i < StillEchoTaps::kept; ++i)
        line[i] = {still.line[2 * (still.oldest + i)], still.line[2 * (still.oldest + i) + 1]};
    for (ComplexLms& filter : filters.phases) filter.set_line(line);
}

void push(StillEchoTaps& still, PackedCplx16 symbol) {
    const int leaving = 2 * (still.oldest + 1);  // from under the taps
    still.imaginary_sum += symbol.im - still.line[leaving + 1];
    for (const int at : {2 * still.oldest, 2 * (still.oldest + StillEchoTaps::kept)}) {
        still.line[at] = symbol.re;
        still.line[at + 1] = symbol.im;
    }
    if (++still.oldest == StillEchoTaps::kept) still.oldest = 0;
}

// The rows' products with the line, all in one pass over it, so that each group of the line is loaded once for every
// row that meets it. The sums wrap, so their order does not matter.
template <int rows>
std::array<i32, rows> dots(const std::array<const StillEchoTaps::Row*, rows>& of, const i16* x) {
    std::array<i32, rows> sums{};
    for (unsigned i = 0; i < StillEchoTaps::Row{}.size(); ++i)
        for (int r = 0; r < rows; ++r) sums[r] += (*of[r])[i] * x[i];
    return sums;
}

// Each phase's estimate of the echo in the next symbol's samples; without `imaginary`, only the real parts. Each goes
// to `echoes` whole, where the caller reads it back whole, rather than in a returned array that the compiler would
// put together on the stack part by part.
void estimates(EchoFilters& filters, PackedCplx16 symbol, bool imaginary, PerSamplePhase<PackedCplx16>& echoes) {
    StillEchoTaps& still = filters.still;
    if (still.fresh) {
        push(still, symbol);
    } else {
        for (ComplexLms& filter : filters.phases) filter.push(symbol);
        take_rows(still, filters);
    }

    // From the symbol that has just left the taps to the one before the newest.
    const i16* const x = &still.line[2 * still.oldest];
    const auto newest = [symbol](const std::array<i16, 2>& tap) { return tap[0] * symbol.re + tap[1] * symbol.im; };
    const auto& real = still.real_rows;
    const auto& imaginary_rows = still.imaginary_rows;
    std::array<i32, v34_samples_per_symbol> re, im{};
    if (imaginary) {
        const auto all =
            dots<6>({&real[0], &real[1], &real[2], &imaginary_rows[0], &imaginary_rows[1], &imaginary_rows[2]}, x);
        std::copy_n(all.begin(), v34_samples_per_symbol, re.begin());
        std::copy_n(all.begin() + v34_samples_per_symbol, v34_samples_per_symbol, im.begin());
    } else {
        re = dots<3>({&real[0], &real[1], &real[2]}, x);
    }
    for (int k = 0; k < v34_samples_per_symbol; ++k) {
        const Vek32sc sum = {re[k] + newest(still.newest_real[k]) + still.imaginary_sum,
                             imaginary ? im[k] + newest(still.newest_imaginary[k]) : 0};
        store_whole(echoes[k], rounded(sum, filters.output_shift - 1));
    }
}

// The filters remember the symbols behind their last estimate, which is the one that left this error.
PackedCplx16 adapt_and_estimate(EchoFilters& filters, int phase, PackedCplx16 symbol, PackedCplx16 error) {
    leave_still(filters);
    ComplexLms& filter = filters.phases[phase];
    filter.push(symbol);
    filter.adapt({scale_by<i32>(error.re, filters.error_shift), scale_by<i32>(error.im, filters.error_shift)});
    return rounded(filter.output(), filters.output_shift - 1);
}

// Steers the estimate onto what is left after the near canceller.
void track(V34EchoCanceller& canceller, PackedCplx16 echo, i16 sample) {
    canceller.estimates.push(echo);
    CMNPLLRun(canceller.pll, canceller.estimates[hilbert_delay], CMNHilbertTransformer(sample, canceller.hilbert));
}

// `still` is the generator of the loop's phase as the block began, which holds for all of it unless the loop tracks.
void cancel_far_echo(V34EchoCanceller& canceller, PackedCplx16 symbol, SymbolSamples samples, PackedCplx16 still) {
    auto& residuals = canceller.near->residuals;
    PerSamplePhase<PackedCplx16> echoes;
    if (!canceller.adaptive) estimates(canceller.far, symbol, true, echoes);
    for (int k = 0; k < v34_samples_per_symbol; ++k) {
        PackedCplx16 echo =
            canceller.adaptive
                ? adapt_and_estimate(canceller.far, k, symbol, CMNRotateSignal({residuals[k], 0}, -canceller.phases[k]))
                : echoes[k];
        const i32 phase = canceller.pll.phase;
        canceller.phases[k] = phase;
        if (phase != 0) echo = rotated_by(echo, canceller.tracking ? CMNGetQuadGenerator(phase) : still);
        if (canceller.tracking) track(canceller, echo, samples[k]);
        residuals[k] = samples[k] = sat16(samples[k] - echo.re);
    }
}

constexpr int db_per_octave = (49321 + 32) >> 6;  // 10 log10 2, in 1/256 dB

// 10 log10 of a power that may not fit 32 bits, in 1/256 dB.
int decibels(u64 power) {
    int octaves = 0;
    for (; power > ~u32{0}; power >>= 1) ++octaves;
    return ten_log10(static_cast<u32>(power)) + octaves * db_per_octave;
}

}  // namespace

void EchoFilters::set_taps(const EchoTaps& taps) {
    leave_still(*this);
    for (unsigned k = 0; k < phases.size(); ++k) phases[k].set_taps(taps[k].data());
}

// The filters map the sent symbols to their echo, and the transmitter maps them to line samples through its pulse, Q14,
// and its gain, Q13: what the taps take from that is the echo path's loss.
int GetEchoLoss(const EchoFilters& filters, i16 transmit_gain) {
    constexpr int sent_bits = 14 + 13, tap_bits = 15;
    u64 sent = 0, echo = 1;
    for (const i32 tap : BBFTAPS) sent += static_cast<u64>(i64{tap} * transmit_gain * tap * transmit_gain);
    for (const ComplexLms& filter : filters.phases) {
        EchoTaps::value_type taps;
        filter.get_taps(taps.data());
        for (const Vek32sc tap : taps) echo += energy_of(cplx16(tap.re >> 16, tap.im >> 16));
    }
    const int octaves = 2 * (tap_bits - sent_bits + filters.output_shift - EchoFilters::unit_shift);
    return (decibels(sent) - decibels(echo) + octaves * db_per_octave + 128) >> 8;
}

void CMNNearEchoCancellerOpen(CMNNearEchoCancellerState& canceller, bool keep_taps) {
    open(canceller.filters, keep_taps);
    canceller.ring.fill({});
    canceller.written = canceller.now = 0;
    canceller.residuals = {};
}

void CMNSetEchoBuferSampl(CMNNearEchoCancellerState& canceller, PackedCplx16 symbol, PackedCplx16 carrier) {
    canceller.ring[canceller.written % canceller.ring_size] = rounded(product(symbol, carrier), 15);
    canceller.now = ++canceller.written;
}

void CMNNearEchoCancellerRun(CMNNearEchoCancellerState& canceller, SymbolSamples samples) {
    const PackedCplx16 symbol = canceller.sent(canceller.now++ - canceller.delay);
    PerSamplePhase<PackedCplx16> echoes;
    estimates(canceller.filters, symbol, false, echoes);
    for (int k = 0; k < v34_samples_per_symbol; ++k) samples[k] = sat16(samples[k] - echoes[k].re);
}

void CMNNearEchoCancellerAdaptRun(CMNNearEchoCancellerState& canceller, SymbolSamples samples) {
    const PackedCplx16 symbol = canceller.sent(canceller.now++ - canceller.delay);
    for (int k = 0; k < v34_samples_per_symbol; ++k)
        samples[k] =
            sat16(samples[k] - adapt_and_estimate(canceller.filters, k, symbol, {canceller.residuals[k], 0}).re);
}

void CMNNearEchoCancellerGetTaps(const CMNNearEchoCancellerState& canceller, EchoTaps& taps) {
    for (int k = 0; k < v34_samples_per_symbol; ++k) canceller.filters.phases[k].get_taps(taps[k].data());
}

PackedCplx16 CMNHilbertTransformer(i16 x, CmnHilbertState& line) {
    line.push(x);
    i64 sum = 0;
    for (int i = 0; i < std::ssize(hilbert_taps); ++i)
        sum += hilbert_taps[i] * (line[hilbert_delay + 2 * i + 1] - line[hilbert_delay - 2 * i - 1]);
    return {line[hilbert_delay], sat16(round_shift(sum, 15))};
}

void V34EchoCancellerOpen(V34EchoCanceller& canceller) {
    CMNNearEchoCancellerOpen(*canceller.near);
    open(canceller.far, false);
    set_echo_step(canceller, 0);
    canceller.adaptive = canceller.tracking = false;
    canceller.pll = {};
    canceller.phases = {};
}

void FecoPLLOn(V34EchoCanceller& canceller) {
    canceller.tracking = true;
    canceller.pll.rate = q31_one / 200;
    canceller.pll.gains = {715827, 33554};
}

void V34EchoCancellerRun(V34EchoCanceller& canceller, V34Block& samples) {
    CMNNearEchoCancellerState& near = *canceller.near;
    const PackedCplx16 still = CMNGetQuadGenerator(canceller.pll.phase);
    for (int i = 0; i < v34_block_samples; i += v34_samples_per_symbol) {
        const SymbolSamples symbol(&samples[i], v34_samples_per_symbol);
        // The ring has written over the symbols of an echo from further back: that echo stays in.
        const u32 long_ago = near.now - canceller.bulk_delay;
        const PackedCplx16 sent_long_ago = near.keeps(long_ago) ? near.sent(long_ago) : PackedCplx16{};
        (canceller.adaptive ? CMNNearEchoCancellerAdaptRun : CMNNearEchoCancellerRun)(near, symbol);
        cancel_far_echo(canceller, sent_long_ago, symbol, still);
    }
}

}  // namespace k41::pump
