/*
 * Turns line samples, fed in one at a time, into results that the caller polls: how long a tone
 * has lasted, octets from FSK, frames and phase reversals from DPSK. Each receiver mixes its
 * frequency down to 0 Hz and averages, which fades out the rest. In the DPSK receiver one baseband
 * signal serves both the tone follower, at every sample, and the frame search, on sliced bits.
 */
#include "rig/server/tone_receivers.h"

#include <numbers>
#include <utility>

namespace rig::server {
namespace {

constexpr double least_power = 50 * 50;  // -50 dBm0

constexpr unsigned info_sync = 0b0100'1110'1111;
constexpr int info_sync_bits = 12, crc_bits = 16;

}  // namespace

Mixer::Mixer(double hz) : turn_(std::polar(1.0, -2 * std::numbers::pi * hz / sample_rate_hz)) {}

void ToneMeter::take(double sample) {
    // A sine of amplitude A leaves A/2 after mixing and averaging, so twice the squared magnitude
    // is its power, A*A/2, and can be compared with the total.
    const double tone = 2 * std::norm(tone_(mixer_(sample))), power = power_(sample * sample);
    run_ = power > least_power && tone > 0.6 * power ? run_ + 1 : 0;
}

void FskReceiver::take(double sample) {
    const double mark = std::norm(mark_(mark_mixer_(sample))), space = std::norm(space_(space_mixer_(sample)));
    // Silence reads as mark, the idle state, so it cannot pass for a start bit.
    const bool is_mark = mark > space || space < least_power;
    if (std::exchange(last_was_mark_, is_mark) && !is_mark && since_start_bit_ < 0) {
        since_start_bit_ = 0;
        character_.clear();
    }
    if (since_start_bit_ < 0) return;

    // At 8000 samples a second the first three bits are read 13, 40 and 66 samples after the edge.
    // Dividing last keeps rounding errors from adding up.
    const int middle_of_next_bit = static_cast<int>(2 * character_.size() + 1) * sample_rate_hz / (2 * v21_baud);
    if (since_start_bit_++ < middle_of_next_bit) return;
    character_.push_back(is_mark);
    if (character_.size() == 10 && is_mark) octets.push_back(static_cast<std::uint8_t>(character_.field(1, 8)));
    // A start bit that is mark at its middle was a false edge, so the search resumes at once.
    if (character_.size() == 10 || character_.front()) since_start_bit_ = -1;
}

Bits info_frame(const Bits& information) {
    return Bits().put(info_sync, info_sync_bits).append(information).put(information.crc(), crc_bits).put(0b1111, 4);
}

void DpskReceiver::take(double sample, std::int64_t time) {
    baseband_.push(smoothing_(matched_(mixer_(sample))));
    const double power = power_(sample * sample);
    const bool turning = (baseband_[0] * std::conj(baseband_[symbol])).real() < 0;
    follow_tone(power > least_power && 2 * std::norm(baseband_[0]) > 0.5 * power, turning, time);

    if ((clock_ += clock_phases * dpsk_baud) < sample_rate_hz) return;
    clock_ -= sample_rate_hz;
    Bits& recent = sliced_[phase_ = (phase_ + 1) % clock_phases];
    // The 128 bits kept are more than the longest frame needs: 12 + 38 + 16 = 66.
    if (recent.size() == 256) recent.erase(recent.begin(), recent.begin() + 128);
    recent.push_back(turning);
    find_frames(recent);
}

// A frame begins with four reversals in a row, so a single one is known for what it is three symbols later.
void DpskReceiver::follow_tone(bool present, bool turning, std::int64_t time) {
    steady_ = present && !turning ? steady_ + 1 : 0;
    if (tone_lasted(15)) last_steady_ = time;
    if (turning && !suspected_reversal_ && time - last_steady_ < symbol) suspected_reversal_ = time;
    if (suspected_reversal_ && time == *suspected_reversal_ + 3 * symbol) {
        if (steady_ >= symbol) reversal = *suspected_reversal_ - filter_delay;
        suspected_reversal_.reset();
    }
}

void DpskReceiver::find_frames(const Bits& recent) {
    for (const auto& [length, frame] : {std::pair{mh_bits, &mh}, {info0a_bits, &info0a}, {info1a_bits, &info1a}}) {
        const int start = static_cast<int>(recent.size()) - crc_bits - length;
        // The sync must lie at the exact distance for this length, as if the last CRC bit had just
        // come: 36 bits back for an MH.
        if (start < info_sync_bits || recent.field(start - info_sync_bits, info_sync_bits) != info_sync) continue;
        if (Bits(recent.begin() + start, recent.end()).crc() == 0)
            *frame = Bits(recent.begin() + start, recent.end() - crc_bits);
    }
}

}  // namespace rig::server
