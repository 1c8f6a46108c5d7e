/*
 * Turns line samples into baseband points, two for each symbol, and receives from them in a
 * coroutine that advances symbol by symbol. take() drives it all: it demodulates, feeds the
 * pattern detector and ticks the script, which equalises the newest points and adapts. adapt()
 * closes the loop by moving next_instant_, which decides when take() samples again. Training must
 * come first, since messages and data build on its power, taps and scrambler state.
 */
#include "rig/server/qam_upstream.h"

#include <algorithm>
#include <numbers>

#include "modem/datapump/v34/coding/warp.h"
#include "rig/line/kaiser.h"

namespace rig::server {
namespace {

using Point = std::complex<float>;
using std::numbers::pi;

constexpr int baud = 3200;
constexpr double samples_per_symbol = static_cast<double>(sample_rate_hz) / baud;
constexpr int carrier_period = 7;  // half symbols, in which the carrier makes two turns
constexpr double carrier_step = 2 * pi * 4 / carrier_period / samples_per_symbol;

constexpr int s_bar_symbols = 16, pp_symbols = 288, least_trn_symbols = 512, e_bits = 20;
constexpr int b1_ms = 40;

constexpr int filter_phases = 256;

// Picks out the positive frequencies of the band, at an instant between samples.
template <int Taps>
const std::array<Point, Taps>& analytic_filter(double age) {
    // Built once for each Taps, at first use. The extra last phase serves an age of exactly 1,
    // which rounds to index 256.
    static const auto table = [] {
        constexpr double cutoff = 1900.0 / sample_rate_hz;
        std::vector<std::array<Point, Taps>> phases(filter_phases + 1);
        for (int phase = 0; phase <= filter_phases; ++phase) {
            for (int k = 0; k < Taps; ++k) {
                // With 48 taps, t runs from -24 to 24, which keeps the window's argument within -1
                // to 1.
                const double t = k - (Taps / 2 - 1) - static_cast<double>(phase) / filter_phases;
                const double low_pass =
                    (t == 0 ? 2 * cutoff : std::sin(2 * pi * cutoff * t) / (pi * t)) * kaiser(2 * t / Taps, 6);
                phases[phase][k] = Point(low_pass * std::polar(1.0, carrier_step * t));
            }
        }
        return phases;
    }();
    return table[std::lround(std::min(age, 1.0) * filter_phases)];
}

// Without the library's care for infinities, which is slow.
Point times(Point a, Point b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// The training constellations: a quarter of the points, each turned clockwise by 0 to 3 quarters; their power is 1.
Point training_point(int inner, int quadrant, bool sixteen_points) {
    constexpr Point quarter[] = {{1, 1}, {-3, 1}, {1, -3}, {-3, -3}}, turns[] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}};
    return times(quarter[inner], turns[quadrant]) / std::sqrt(sixteen_points ? 10.0f : 2.0f);
}

float nearest_odd(float x) { return 2 * std::floor(x / 2) + 1; }

}  // namespace

QamUpstream::QamUpstream(BitSink sink, bool sixteen_points)
    : Upstream(std::move(sink)), sixteen_points_(sixteen_points) {
    runner_.start(run());
}

void QamUpstream::take(double sample) {
    line_.push(static_cast<float>(sample));
    // Counts down by one for each sample. A result of -0.25 means that the instant lay a quarter
    // of a sample ago, and demodulate() passes that on as the filter's age.
    if (--next_instant_ > 0) return;

    baseband_.push(demodulate());
    next_instant_ += (samples_per_symbol + clock_error_) / 2;
    // Wraps at 14 rather than 7, because the parity of the count also tells symbols from half
    // symbols; the carrier has then made 4 whole turns.
    half_symbols_ = (half_symbols_ + 1) % (2 * carrier_period);
    power_ += (std::norm(baseband_[0]) - power_) / 16;
    pattern_.take(baseband_[0]);
    // A reversal may show at a half symbol, when the script does not run, so it is held until the
    // next tick has seen it.
    reversed_ |= pattern_.reversed();
    if (half_symbols_ % 2 != 0) return;
    runner_.tick();
    reversed_ = false;
}

Point QamUpstream::demodulate() const {
    const auto& filter = analytic_filter<filter_taps>(-next_instant_);
    Point sum;
    for (int k = 0; k < filter_taps; ++k) sum += filter[k] * line_[k];
    return times(sum, std::polar(1.0f, static_cast<float>(-4 * pi * half_symbols_ / carrier_period)));
}

Point QamUpstream::equalise() const {
    Point sum;
    for (int k = 0; k < equaliser_taps; ++k) sum += times(taps_[k], baseband_[k]);
    return sum;
}

// A normalised LMS step, which divides by trained_power_, so train() must have measured that over
// PP. The first 200 calls leave the timing alone, since the phase error means little until the
// taps have formed.
void QamUpstream::adapt(Point output, Point decision) {
    constexpr int settled = 1800;
    adaptations_ += adaptations_ < settled;
    const float step = in_data_mode() ? 0.01f : adaptations_ < 1200 ? 0.5f : 0.08f;
    const double loop_gain = adaptations_ < 200 ? 0 : adaptations_ < settled ? 0.02 : 0.005;

    const Point correction = (decision - output) * (step / (equaliser_taps * trained_power_));
    for (int k = 0; k < equaliser_taps; ++k) taps_[k] += times(correction, std::conj(baseband_[k]));

    // An instant taken too late shows as a phase lead, so the next one is moved earlier.
    // clock_error_ gathers the same error at a far smaller gain, to take up a steady clock offset:
    // a loop gain of 0.02 gives 0.0001 there.
    const double late = times(output, std::conj(decision)).imag() / carrier_step;
    next_instant_ -= loop_gain * late;
    clock_error_ -= loop_gain * loop_gain / 4 * late;
}

int QamUpstream::best_rate() const {
    // Each 2400 bit/s is three quarters of a bit for each symbol, or 2.26 dB.
    const double snr_db = -10 * std::log10(error_power_);
    // An error power of 0.001 is 30 dB and gives 10, or 24000 bit/s.
    return std::clamp(static_cast<int>((snr_db - 6.5) / 2.26), 2, 13);
}

Script QamUpstream::skip_to_end_of_s_bar() {
    while (!reversed_) co_await runner_.next();
    ++patterns_ended;
    // The middle of the equaliser lies 24 half symbols back, so its output runs 12 symbols behind
    // the line and the wait is longer by as many.
    for (int i = 1; i < s_bar_symbols + equaliser_delay; ++i) co_await runner_.next();
}

Script QamUpstream::train() {
    for (int i = 0; i < pp_symbols; ++i) {
        trained_power_ += power_ / pp_symbols;
        co_await runner_.next();
    }
    // TRN has no fixed length: it is over when a symbol is not the one that it would have next.
    for (int i = 0;; ++i) {
        // Works on a copy, because the symbol that ends TRN must leave scrambler_ and quadrant_ as
        // the last TRN symbol set them: receive_message_symbol() decodes that same symbol next,
        // with no tick between.
        UpstreamScrambler source = scrambler_;
        const int first_bit = source.scramble(true);
        const int quadrant = first_bit + 2 * source.scramble(true);
        const Point output = equalise(), expected = training_point(0, quadrant, false);
        if (i >= least_trn_symbols && std::norm(output - expected) > 1) co_return;
        adapt(output, expected);
        scrambler_ = source;
        quadrant_ = quadrant;
        co_await runner_.next();
    }
}

void QamUpstream::receive_message_symbol(bool sixteen_points) {
    const Point output = equalise();
    const auto point = [&](int label) { return training_point(label / 4, label % 4, sixteen_points); };
    int best = 0;
    for (int label = 1; label < (sixteen_points ? 16 : 4); ++label)
        if (std::norm(output - point(label)) < std::norm(output - point(best))) best = label;

    // The edges of a silence are no fault of the equaliser's.
    if (const float error = std::norm(output - point(best)); has_signal() && error < 0.05f) {
        adapt(output, point(best));
        error_power_ += (error - error_power_) / 256;
    }
    // The low two bits are the change of quadrant since the last symbol, so a constant error of
    // quarter turns cancels out; the upper two go through as they are. Label 6 after quadrant 3
    // gives 3 | 4 = 7.
    const int bits = ((best - std::exchange(quadrant_, best % 4)) & 3) | (best & ~3);
    for (int i = 0; i < (sixteen_points ? 4 : 2); ++i) messages.take(scrambler_.descramble(bits >> i & 1));
}

Script QamUpstream::receive_data(QamPlan plan) {
    using namespace k41::pump;
    decoder_.params = {};
    decoder_.params.symbol_rate = baud_3200;
    decoder_.params.rate = plan.rate;
    decoder_.params.trellis_states = plan.trellis_states;
    decoder_.params.expanded = plan.expanded;
    decoder_.polynomial = ScramblerPolynomial::gpa;
    V34DecoderOpen(decoder_);
    begin_data(2400 * plan.rate, 2400 * plan.rate * b1_ms / 1000);

    // From the training signals' unit power to the lattice of odd numbers.
    const float scale = std::numbers::sqrt2_v<float> * training_scale(true).level / Prec_pad(decoder_.params).level;
    SymbolPair pair;
    std::array<u8, 32> room;
    for (unsigned n = 0; !hears_pattern() && has_signal(); ++n) {
        const Point output = equalise(), point = output * scale;
        const Point decision(nearest_odd(point.real()), nearest_odd(point.imag()));
        adapt(output, decision / scale);
        note_data_error((point - decision).real());

        // The decoder takes coordinates in steps of 1/128; the clamp holds them to 7680 either
        // way, which fits 16 bits.
        const auto units = [](float x) { return static_cast<i16>(std::lround(std::clamp(x, -60.0f, 60.0f) * 128)); };
        pair[n % 2] = {units(point.real()), units(point.imag())};
        if (n % 2 && decode_symbol_pair(decoder_, pair).frame_decoded)
            for (const u8 byte : vcpGetPrimaryChannelBytes(decoder_, room))
                for (int i = 0; i < 8; ++i) deliver(byte >> i & 1);
        co_await runner_.next();
    }
    end_data();
}

Script QamUpstream::run() {
    co_await skip_to_end_of_s_bar();
    co_await train();
    messages.start(false, MessageReader::Expect::ja, 2);
    while (!hears_pattern()) {
        receive_message_symbol(false);
        co_await runner_.next();
    }

    for (;;) {
        co_await skip_to_end_of_s_bar();
        messages.start(false, MessageReader::Expect::cp, 4);
        // An E ends the messages only if a plan is waiting; without one they go on until the
        // pattern is heard.
        while (!hears_pattern() && !(plan_ && messages.followed_by(e_bits, true))) {
            receive_message_symbol(sixteen_points_);
            co_await runner_.next();
        }
        if (hears_pattern()) continue;
        e_received = true;
        // Takes the plan out, so that data after a later E needs another expect_data().
        co_await receive_data(*std::exchange(plan_, {}));
    }
}

}  // namespace rig::server
