#include "modem/datapump/voice/speakerphone/line_canceller.h"

#include "modem/veks/veks.h"

namespace k41::pump {
namespace {

constexpr i16 burst_amplitude = 4000;
constexpr int first_series = 10, later_series = 8, most_retries = 4;
constexpr int blocks_to_training = 8;

// The first samples of a burst's echo also hold that of what went before it.
constexpr u32 first_usable = LineCanceller::tap_count - 1;

i16 noiseGenerator(u32& seed) {
    const u32 bit = (1 ^ seed >> 4 ^ seed >> 22) & 1;
    seed = seed << 1 | bit;
    return bit ? burst_amplitude : -burst_amplitude;
}

}  // namespace

bool SilenceDetectorState::SilenceDetector(std::span<const i16> block) {
    constexpr int hold_blocks = 200, learning_blocks = 200, longest_activity = 1000;
    constexpr i32 lowest_floor = 16;
    i32 peak = 0;
    veksNorm_Inf_16s32s_Sfs(block.data(), block.size(), &peak, 0);

    const bool holding = blocks < hold_blocks;
    if (blocks < hold_blocks + learning_blocks)
        ++blocks;
    else if (floor == unknown_floor)
        floor = lowest_floor;
    if (!holding && peak > lowest_floor) floor = std::min(floor, peak);

    const bool active = holding || peak >= floor * 5 / 2;
    history = history << 1 | active;
    active_blocks = active ? active_blocks + 1 : 0;

    // Nobody speaks for ten seconds without a pause: the noise has risen.
    if (active_blocks == longest_activity) {
        if (floor < unknown_floor / 2) floor *= 2;
        active_blocks = 0;
    }
    return !active;
}

void LineCanceller::ECOpen(int bulk_delay) {
    bulk_delay_ = bulk_delay;
    sent_.samples.fill(0);
    heard_.samples.fill(0);
    hum_ = {};
    line_silence_ = microphone_silence_ = {};
    noise_ = countdown_ = retries_ = 0;
    allowance_ = first_series;
    trained_well_ = worth_saving_ = false;
    checking_saved_ = saved_.has_value();
    taps_ = saved_ ? saved_->taps : Taps{};
    best_reduction_ = saved_ ? saved_->reduction : 0;
}

void LineCanceller::ECRun(const VoiceBlock& microphone, VoiceBlock& line, VoiceBlock& cancelled) {
    v90HumFilter(hum_, line);
    microphone_silence_.SilenceDetector(microphone);
    const bool line_is_silent = line_silence_.SilenceDetector(line);
    const bool speech_begins = (microphone_silence_.history & 0b1111) == 0b0001;
    if (speech_begins && line_is_silent && allowance_ > 0 && !training()) start_burst();

    for (u32 i = 0; i < voice_block; ++i) {
        sent_[now_ + burst_length + i] = microphone[i];
        heard_[now_ + i] = line[i];
        cancelled[i] = sat16(line[i] - echo_at(now_ + i - bulk_delay_, taps_));
    }

    if (!training() || --countdown_ != 0) return;
    train();
    if (--allowance_ == 0) end_series();
}

void LineCanceller::start_burst() {
    countdown_ = blocks_to_training;
    burst_start_ = now_;
    for (u32 i = 0; i < burst_length; ++i) sent_[now_ + i] = noiseGenerator(noise_);
}

// The echo of what was sent up to `time`.
i16 LineCanceller::echo_at(u32 time, const Taps& taps) {
    i64 sum = 0;
    for (i32 tap : taps) sum += i64{tap} * sent_[time--];
    return sat16(sum >> 30);
}

// One run of LMS over the burst; returns the sum of the errors' magnitudes.
i32 LineCanceller::train_pass(Taps& taps, i32 step) {
    i32 residual = 0;
    for (u32 time = burst_start_ + first_usable; time != burst_start_ + burst_length; ++time) {
        const i32 error = heard_[time + bulk_delay_] - echo_at(time, taps);
        const i32 correction = error * step >> 12;
        for (u32 age = 0; age < tap_count; ++age) taps[age] = sat32(taps[age] + i64{correction} * sent_[time - age]);
        residual += std::abs(error);
    }
    return residual;
}

void LineCanceller::train() {
    constexpr int passes = 9;
    constexpr i32 gentle_step = sp_most / (burst_amplitude * burst_amplitude), bold_step = 17 * gentle_step;

    // A saved filter is first only measured, and then only touched up. The step shrinks from pass to pass.
    i32 step = checking_saved_ ? 0 : saved_ ? gentle_step : bold_step;
    const i32 decrement = step / 10 + step / 100;
    Taps trained = taps_;
    i32 residual = 0, echo = 0;
    for (int pass = 0; pass < passes; ++pass) residual = train_pass(trained, step -= decrement);
    for (u32 k = first_usable; k < burst_length; ++k) echo += std::abs(heard_[burst_start_ + k + bulk_delay_]);
    const i32 reduction = echo - residual;

    // A saved filter that no longer fits is forgotten, but it stays in use while it still takes some echo out.
    if (std::exchange(checking_saved_, false)) {
        const bool still_fits = reduction > best_reduction_ / 4 * 3;
        best_reduction_ = still_fits ? reduction : 0;
        if (still_fits) return;
        taps_ = {};
        saved_.reset();
    }
    // Nine passes over 241 samples always fit the 80 taps to something. Unless the result is good, it is noise, or a
    // far talker who began during the burst, and it is not taken: those taps would add to the line what they took off
    // the window.
    const Grade grade = judge(echo, residual);
    if (reduction <= best_reduction_ || grade == Grade::poor) return;
    best_reduction_ = reduction;
    taps_ = trained;
    if (saved_ && reduction > saved_->reduction / 2 * 3) saved_.reset();
    trained_well_ = true;
    worth_saving_ = grade == Grade::excellent || !saved_ || best_reduction_ >= saved_->reduction;
    if (grade == Grade::excellent || saved_) allowance_ = 1;
}

// On a noisy line a smaller reduction is all that can be measured.
LineCanceller::Grade LineCanceller::judge(i32 echo, i32 residual) const {
    const i32 ratio = SpDivr(residual, echo);
    const i32 noise = line_silence_.floor * static_cast<i32>(burst_length - first_usable);
    if (ratio < q15(1 / 64.)) return Grade::excellent;
    const bool good = ratio < q15(1 / 16.) || (ratio < q15(1 / 4.) && residual < noise / 2 * 3) ||
                      (ratio < q15(1 / 2.) && residual < noise / 4 * 3);
    return good ? Grade::good : Grade::poor;
}

void LineCanceller::end_series() {
    if (trained_well_) {
        if (std::exchange(worth_saving_, false)) saved_ = {taps_, best_reduction_};
    } else if (++retries_ <= most_retries) {
        allowance_ = later_series;
        saved_.reset();
    }
}

}  // namespace k41::pump
