#include "modem/datapump/v34/rx/echo_preset.h"

#include <algorithm>

namespace k41::pump {
namespace {

constexpr int hilbert_symbols = hilbert_delay / v34_samples_per_symbol;

// The estimates are Q25: six bits short of the filters' own scale, which leaves room for any echo.
constexpr int tap_bits = 25;
constexpr int headroom = 31 - tap_bits;

// A stretch of the recording, and the symbols that would have been under one canceller's taps meanwhile.
struct Window {
    V34EchoFastTraining& training;
    const CMNNearEchoCancellerState& near;
    u32 first;
    int length;
    int delay;  // of that canceller, behind the near one

    PackedCplx16& heard(int n, int phase) const { return training.recording[(first + n) % training.capacity][phase]; }
    // Silence where the ring no longer holds what was sent: no estimate then.
    PackedCplx16 sent(int n, int tap) const {
        const u32 symbol = first + n - delay - tap;
        return near.keeps(symbol) ? near.sent(symbol) : PackedCplx16{};
    }
};

void EchoTapsPreset(const Window& window, EchoTaps& taps) {
    i64 energy = 1;
    for (int n = 0; n < window.length; ++n) energy += energy_of(window.sent(n, 0));
    const auto scaled = [energy](i64 sum) { return sat32(sum * (1 << (tap_bits - 8)) / (energy / 256 + 1)); };

    for (int phase = 0; phase < v34_samples_per_symbol; ++phase) {
        for (int tap = 0; tap < v34_echo_shape.taps; ++tap) {
            Vek64sc sum{};
            for (int n = 0; n < window.length; ++n)
                sum = sum + widened(product_conjugate(window.heard(n, phase), window.sent(n, tap)));
            taps[phase][tap] = {scaled(sum.re), scaled(sum.im)};
        }
    }
}

// Takes an echo that is known out of the recording, so that it does not pass for the other.
void remove_echo(const Window& window, const EchoTaps& taps) {
    for (int n = 0; n < window.length; ++n) {
        for (int phase = 0; phase < v34_samples_per_symbol; ++phase) {
            Vek32sc echo{};
            for (int tap = 0; tap < v34_echo_shape.taps; ++tap)
                echo = echo + product(rounded(taps[phase][tap], tap_bits - 15), window.sent(n, tap));
            window.heard(n, phase) = window.heard(n, phase) - rounded(echo, 15);
        }
    }
}

// Only the high halves of the taps filter, so a faint echo's are scaled up, and its estimate down.
void AdaptivEchoGain(EchoFilters& filters, EchoTaps& taps) {
    constexpr int most_doublings = 12;
    constexpr int top_bit = 27;
    i32 largest = 1;
    for (const auto& phase : taps)
        for (const Vek32sc tap : phase) largest = std::max({largest, abs_32(tap.re), abs_32(tap.im)});
    const int doublings = std::clamp(top_bit - findMSB_32u(static_cast<u32>(largest)), 0, most_doublings);

    for (auto& phase : taps)
        for (Vek32sc& tap : phase) tap = {tap.re << doublings, tap.im << doublings};
    filters.error_shift = doublings - headroom;
    filters.output_shift = EchoFilters::unit_shift + filters.error_shift;
    filters.set_taps(taps);
}

void V34EchoCancellerSetTaps(V34EchoFastTraining& training, V34EchoCanceller& canceller) {
    AdaptivEchoGain(canceller.near->filters, training.near);
    AdaptivEchoGain(canceller.far, training.far);
}

}  // namespace

void record_echo(V34EchoFastTraining& training, const CMNNearEchoCancellerState& near, const V34Block& samples) {
    const u32 first = near.now - near.delay - hilbert_symbols;
    for (int i = 0; i < v34_block_samples; ++i)
        training.recording[(first + i / v34_samples_per_symbol) % training.capacity][i % v34_samples_per_symbol] =
            CMNHilbertTransformer(samples[i], training.hilbert);
}

bool echo_is_recorded(const CMNNearEchoCancellerState& near, u32 md_end) {
    return wrap32(near.now - near.delay - hilbert_symbols - md_end) >= 0;
}

void NFEchoTapsPreset0(V34EchoFastTraining& training, V34EchoCanceller& canceller, u32 md_end) {
    const CMNNearEchoCancellerState& near = *canceller.near;
    const int round_trip = canceller.bulk_delay - near.delay;
    const u32 gap = md_end - md_gap_symbols;

    EchoTapsPreset({training, near, gap + v34_echo_shape.taps, 3 * md_short_period, round_trip}, training.far);
    remove_echo({training, near, gap - md_short_period, md_short_period, round_trip}, training.far);
    EchoTapsPreset({training, near, gap - md_short_period, md_short_period, 0}, training.near);
    V34EchoCancellerSetTaps(training, canceller);
}

void NFEchoTapsPreset1(V34EchoFastTraining& training, V34EchoCanceller& canceller, u32 md_end) {
    Window window = {training, *canceller.near, md_end - md_long_period, md_long_period, 0};
    EchoTapsPreset(window, training.near);
    remove_echo(window, training.near);
    window.delay = canceller.bulk_delay - canceller.near->delay;
    EchoTapsPreset(window, training.far);
    V34EchoCancellerSetTaps(training, canceller);
}

}  // namespace k41::pump
