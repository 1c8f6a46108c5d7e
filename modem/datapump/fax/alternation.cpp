#include "modem/datapump/fax/alternation.h"

#include "modem/datapump/fax/angle.h"
#include "modem/datapump/fax/reciprocal.h"

namespace k41::pump::fax {
namespace {

constexpr int period = 4;
constexpr int recent_samples = 16;

// The lines of `count` samples that end `age` samples before the newest.
SpectralLines measure(const EqualiserLine& samples, int age, int count) {
    std::array<Iq, period> sums{};
    for (int k = 0; k < count; ++k) sums[k % period] += samples[equaliser_length - age - count + k];
    for (Iq& sum : sums) sum = sum >> (count == recent_samples ? 2 : 3);
    return SpectralLines::of_period(sums);
}

// How fast the start is declared, by the lines that have reversed: the fewer, the less they are believed.
constexpr i32 DC_NPnyq_tbl_v29[] = {0, 1024, 1024, 2048, 1024, 2560, 2048, 4352};
constexpr i32 DC_NPnyq_tbl_v27[] = {0, 2048, 2304, 4352};

// The lines' weights in their trackers' gains: the carrier's is half the edges'.
constexpr i32 component_scale[] = {16, 32, 32};
// A gain of 2^24 over a line's magnitude brings an edge line to `line_target` through this shift.
constexpr int gain_shift = 10;
constexpr i32 slowest_tracking = 512;

// V.27ter's reversals have no line at the carrier.
constexpr int first_line(Family family) { return family == Family::v27ter ? SpectralLines::upper : 0; }

}  // namespace

void AlternationDetector::ClearFft() {
    for (LineTracker& tracker : trackers_) tracker.fftAgc = tracker.phase = 0;
    tracker_integral_ = 0;
}

void AlternationDetector::ClearMaxFftOuts() {
    for (LineTracker& tracker : trackers_) {
        const std::array<Isqrt, 2> magnitude = tracker.magnitude;
        tracker = {};
        tracker.magnitude = magnitude;
    }
}

// The gains bring the lines to `line_target`, where their magnitudes' roots start, so that the gains' loop does not
// first chase roots that are still on their way.
i32 AlternationDetector::start_line_gains() {
    Isqrt settled{line_target * line_target, 1, line_target};
    for (int call = 0; call < 2; ++call) settled.step();
    for (int k = 0; k < 3; ++k) {
        trackers_[k].fftAgc = std::min(InvGh(static_cast<u16>(steady_magnitude_[k].root)) >> 6, 0x7FFF);
        trackers_[k].magnitude = {settled, settled};
    }
    tracking_ = true;
    return trackers_[SpectralLines::carrier].fftAgc;
}

void AlternationDetector::start_line_phases() {
    for (LineTracker& tracker : trackers_) tracker.phase = -AtanGh(clipped(tracker.scaled[1]));
}

void AlternationDetector::CalcAltAgc(bool hold) {
    for (int k = 0; k < 3; ++k) {
        LineTracker& tracker = trackers_[k];
        const i32 gain = tracker.fftAgc * component_scale[k] >> 5;
        for (int window = 0; window < 2; ++window) {
            const Iq line = steady_[window].line[k];
            tracker.scaled[window] = {sat32(i64{line.i} * gain >> gain_shift), sat32(i64{line.q} * gain >> gain_shift)};
            if (hold) continue;
            tracker.magnitude[window].value = power(tracker.scaled[window]);
            tracker.magnitude[window].step();
        }
    }
}

// Each line is held at `line_target`: the larger its magnitude's exponent, the finer the steps.
void AlternationDetector::UpdAltAgc() {
    for (LineTracker& tracker : trackers_) {
        const auto& [recent, earlier] = tracker.magnitude;
        int k = std::max(std::max(recent.exponent, earlier.exponent) / 2, 6);
        if (k <= 11) k = k / 2 + 6;
        const i64 step = i64{line_agc_speed_} * (recent.root - line_target) >> std::min(k + 4, 31);
        tracker.fftAgc = static_cast<i32>(std::min<i64>(tracker.fftAgc - step, 0x7FFF));
    }
}

// A second-order loop on the earlier window's line, whose integral, the frequency offset, the lines share. The recent
// window's line is that much further on. V.27ter has no line at the carrier: what stands there is noise, which
// would only shake the integral, so its tracker holds the phase it started with.
void AlternationDetector::CalcAltCartrac(Family family, bool hold) {
    const i32 speed = line_tracker_speed_;
    for (int k = 0; k < 3; ++k) {
        LineTracker& tracker = trackers_[k];
        tracker.tracked[0] = rotated(clipped(tracker.scaled[0]), phasor(tracker.phase - (tracker_integral_ >> 12)));
        tracker.tracked[1] = rotated(clipped(tracker.scaled[1]), phasor(tracker.phase));
        if (hold || k < first_line(family)) continue;
        const i32 y = tracker.tracked[1].q * speed >> 15;
        tracker.phase -= y;
        tracker_integral_ += speed * y >> 2;
        tracker.phase -= tracker_integral_ >> 15;
    }
}

void AlternationDetector::AltSlowdown(Family family) {
    const int shift = family == Family::v27ter ? 3 : 5;
    for (i32* speed : {&line_agc_speed_, &line_tracker_speed_}) *speed -= (*speed - slowest_tracking) >> shift;
}

void AlternationDetector::DoMaxes(int shift) {
    if (fallen_ != 0) return;
    for (LineTracker& tracker : trackers_) {
        const auto [x, y] = tracker.tracked[0];
        if (x > tracker.maximum) tracker.maximum += (x - tracker.maximum) >> shift;
        if (x < tracker.minimum) tracker.minimum += (x - tracker.minimum) >> shift;
        if (abs_sat(y) > tracker.mean_y) tracker.mean_y += (abs_sat(y) - tracker.mean_y) >> shift;
        tracker.peak = std::max(abs_sat(tracker.maximum - tracker.minimum) / 2, tracker.mean_y);
    }
}

SpectralLines SpectralLines::of_period(const std::array<Iq, 4>& s) {
    const Iq even = s[0] - s[2];
    const Iq odd = quarter_turns(s[1] - s[3], 1);
    return {{(s[0] + s[1] + s[2] + s[3]) >> 2, (even - odd) >> 2, (even + odd) >> 2}};
}

void Isqrt::step() {
    constexpr int most_exponent = 31;
    const i64 c = i64{value} + root * root;
    const auto grow = [&] { exponent = std::min(exponent + 2, most_exponent); };
    if (c >> exponent > 4) {
        grow();
        // Far too small an exponent: it is put right first, and the root is left for the next call.
        if (c >> exponent > 4) {
            while (c >> exponent > 4 && exponent < most_exponent) grow();
            return;
        }
    } else if (c >> exponent <= 0) {
        exponent = std::max(exponent - 1, 1);
    }
    root = static_cast<i32>(std::clamp<i64>(root - (((i64{root} * root - value) >> (exponent / 2)) >> 2), 0, 0x7FFF));
}

void AlternationDetector::AltDetect(const EqualiserLine& samples, Family family, Spoilt spoilt) {
    if (spoilt == Spoilt::held) {
        odd_symbol_ = !odd_symbol_;
        if (tracking_) {
            CalcAltAgc(true);
            CalcAltCartrac(family, true);
        }
        return;
    }
    recent_ = measure(samples, 0, recent_samples);
    earlier_ = spoilt == Spoilt::none
                   ? measure(samples, recent_samples, family == Family::v27ter ? recent_samples : 2 * recent_samples)
                   : recent_;
    i64 energy = 0;
    for (int age = 0; age < recent_samples; ++age) energy += power(samples.ago(age));
    const auto& [carrier, upper, lower] = recent_.line;
    const i64 edges = i64{power(upper)} + power(lower);
    for (auto [tracker, value] :
         {std::pair{&lines_, edges + power(carrier)}, {&edges_, edges}, {&energy_, energy / recent_samples}}) {
        tracker->value = sat32(value);
        tracker->step();
    }

    // The edges' lines come half their period later with each symbol, which turns them over every other symbol.
    odd_symbol_ = !odd_symbol_;
    for (int window = 0; window < 2; ++window) {
        SpectralLines now = window == 0 ? recent_ : earlier_;
        if (odd_symbol_)
            for (const int edge : {SpectralLines::upper, SpectralLines::lower}) now.line[edge] = -now.line[edge];
        for (int k = 0; k < 3; ++k) steady_[window].line[k] = now.line[k] + unturned_[window].line[k];
        unturned_[window] = now;
    }
    for (int k = 0; k < 3; ++k) {
        steady_magnitude_[k].value = power(steady_[0].line[k]);
        steady_magnitude_[k].step();
    }
    const bool hold = spoilt == Spoilt::both;
    if (tracking_) {
        CalcAltAgc(hold);
        if (!hold) UpdAltAgc();
        CalcAltCartrac(family, hold);
    }
}

// Measure 1 is positive when the lines hold more than 64 % of the energy; measure 2 when the edges hold more than
// 1/256 of the lines'. Each allows for a little noise.
bool AlternationDetector::AltCheck1() const { return measure1() >= -128 && measure2() >= -32; }

void AlternationDetector::clear_measures() { lines_ = edges_ = energy_ = {}; }

void AlternationDetector::restart_start_detection() {
    fallen_ = 0;
    start_accumulator_ = 0x7FFF;
    spoilt_ = false;
    settling_ = 0;
}

bool AlternationDetector::AltCheck2(Family family) const {
    constexpr i32 least = -64;
    const i32 carrier = trackers_[SpectralLines::carrier].tracked[0].i;
    const i32 edges = trackers_[SpectralLines::upper].tracked[0].i + trackers_[SpectralLines::lower].tracked[0].i;
    return (family == Family::v27ter || carrier >= least) && edges >= least && carrier + edges >= least;
}

// A line has fallen when the recent window's tracked line lies beyond half its peak on the wrong side.
bool AlternationDetector::Strtdet(Family family, bool spoilt) {
    // The end of a click lingers in the lines for a few symbols after their windows are taken to be clear.
    constexpr int settling_symbols = 3;
    const auto rate = [&](u32 fallen) {
        return family == Family::v27ter ? DC_NPnyq_tbl_v27[fallen >> 1] : DC_NPnyq_tbl_v29[fallen];
    };
    const auto is_down = [&](int k) { return trackers_[k].tracked[0].i < -trackers_[k].peak / 2; };
    if (spoilt && !spoilt_) {
        fallen_before_ = fallen_;
        accumulator_before_ = start_accumulator_;
        spoilt_symbols_ = 0;
        settling_ = 0;
    } else if (!spoilt && (spoilt_ || settling_ > 0)) {
        // Back where the trackers hold them, on the whole: after the alternation they scatter about the origin.
        i32 standing = 0, fallen = 0;
        for (int k = first_line(family); k < 3; ++k)
            if ((fallen_ & ~fallen_before_) & 1 << k) {
                standing += trackers_[k].tracked[0].i;
                ++fallen;
            }
        if (fallen > 0 && standing >= fallen * line_target / 2) {
            fallen_ = fallen_before_;
            start_accumulator_ = accumulator_before_ - spoilt_symbols_ * rate(fallen_before_);
            settling_ = 0;
        } else {
            settling_ = spoilt_ ? (fallen > 0 ? settling_symbols : 0) : settling_ - 1;
        }
    }
    spoilt_ = spoilt;

    for (int k = first_line(family); k < 3; ++k)
        if (is_down(k)) fallen_ |= 1 << k;
    start_accumulator_ -= rate(fallen_);
    if (!spoilt && settling_ == 0) return start_accumulator_ <= 0;
    ++spoilt_symbols_;
    return accumulator_before_ - spoilt_symbols_ * rate(fallen_before_) <= 0;
}

void ChannelEstimator::DoFech(Iq ideal, const EqualiserLine& received, Iq carrier, bool learn) {
    sent_.push(ideal * 4);
    if (!learn) return;
    step -= (step - settled_step) >> 8;
    if (++ifRound == rounds)
        ifRound = 0;
    else
        DoFecUpd(received, carrier);
}

void ChannelEstimator::DoFecUpd(const EqualiserLine& received, Iq carrier) {
    // Samples from the old end of the equaliser's line have as many known symbols after them as before.
    constexpr int first_sample = 2;
    for (int half = 0; half < 2; ++half) {
        const Iq error = rotated(received[first_sample + half], carrier) - taps_[half].filter(sent_);
        taps_[half].adapt<-3>(sent_, rounded(clipped(error) * (step >> 16), 15));
    }
}

SpectralLines ChannelEstimator::AltRefDft(const Scheme& scheme) const {
    IqLine<length> sent;
    std::array<Iq, period> samples;
    for (int k = 0; k < length + 2; ++k) {
        sent.push(scheme.training[k % 2] * (4 * receive_scale));
        for (int half = 0; half < 2; ++half) samples[2 * (k % 2) + half] = taps_[half].filter(sent);
    }
    return SpectralLines::of_period(samples);
}

}  // namespace k41::pump::fax
