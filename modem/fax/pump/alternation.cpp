#include "modem/fax/pump/alternation.h"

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

}  // namespace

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

void AlternationDetector::AltDetect(const EqualiserLine& samples, Family family) {
    recent_ = measure(samples, 0, recent_samples);
    earlier_ = measure(samples, recent_samples, family == Family::v27ter ? recent_samples : 2 * recent_samples);
    i64 energy = 0;
    for (int age = 0; age < recent_samples; ++age) energy += power(samples.ago(age));
    const auto& [carrier, upper, lower] = recent_.line;
    const i64 edges = i64{power(upper)} + power(lower);
    for (auto [tracker, value] :
         {std::pair{&lines_, edges + power(carrier)}, {&edges_, edges}, {&energy_, energy / recent_samples}}) {
        tracker->value = sat32(value);
        tracker->step();
    }
}

// Measure 1 is positive when the lines hold more than 64 % of the energy; measure 2 when the edges hold more than
// 1/256 of the lines'. Each allows for a little noise.
bool AlternationDetector::AltCheck1() const { return measure1() >= -128 && measure2() >= -32; }

void AlternationDetector::clear_measures() { lines_ = edges_ = energy_ = {}; }

void AlternationDetector::restart_start_detection() {
    fallen_ = 0;
    start_accumulator_ = 0x7FFF;
}

bool AlternationDetector::AltCheck2() const {
    const auto agreement = [&](int k) { return i64{dot(recent_.line[k], earlier_.line[k])}; };
    const i64 edges = agreement(SpectralLines::upper) + agreement(SpectralLines::lower);
    return edges >= 0 && edges + agreement(SpectralLines::carrier) >= 0;
}

bool AlternationDetector::Strtdet(Family family) {
    for (int k = 0; k < 3; ++k)
        if (dot(recent_.line[k], earlier_.line[k]) < -power(earlier_.line[k]) / 8) fallen_ |= 1 << k;
    // V.27ter's reversals have no line at the carrier.
    start_accumulator_ -= family == Family::v27ter ? DC_NPnyq_tbl_v27[fallen_ >> 1] : DC_NPnyq_tbl_v29[fallen_];
    return start_accumulator_ <= 0;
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
