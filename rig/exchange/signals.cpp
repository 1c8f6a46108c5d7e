/*
 * Computes telephone signals as samples. Progress tones are worked out from a position and mixed
 * into samples that the caller holds. The rest come back as finished clips: caller ID text is
 * packed into a checksummed message, framed into bits and modulated, while call waiting joins
 * tones and silences.
 */
#include "rig/exchange/signals.h"

#include <numbers>
#include <numeric>

namespace rig {
namespace {

constexpr double radians_per_hz = 2 * std::numbers::pi / line_rate;
constexpr float crest_factor = std::numbers::sqrt2_v<float>;

// Bell 202 and the caller-ID data link.
constexpr int fsk_baud = 1200;
constexpr double mark_hz = 1200, space_hz = 2200, fsk_dbm = -16;
constexpr int seizure_bits = 300, on_hook_marks = 180, off_hook_marks = 80, closing_marks = 6;
constexpr char multiple_data_message = '\x80';
enum Parameter : char { date_and_time = 1, calling_number = 2, calling_name = 7 };

// The length goes in one byte, so a value must stay within 255 bytes. That binds the fields of a
// whole message together, since they are wrapped in a field too.
std::string field(char type, const std::string& value) {
    return std::string{type, static_cast<char>(value.size())} + value;
}

std::string message(const CallerId& caller) {
    const std::string body =
        field(multiple_data_message, field(date_and_time, caller.date_time) + field(calling_number, caller.number) +
                                         field(calling_name, caller.name));
    // Makes all the bytes sum to 0 modulo 256: a sum of 700 gives 68, as 768 is 3 * 256.
    return body + static_cast<char>(-std::accumulate(body.begin(), body.end(), 0));
}

Clip modulate(const std::vector<bool>& bits) {
    Clip clip(bits.size() * line_rate / fsk_baud);
    const double peak = crest_factor * from_db(fsk_dbm);
    double phase = 0;
    for (std::size_t i = 0; i < clip.size(); ++i) {
        clip[i] = static_cast<float>(peak * std::sin(phase));
        // The phase runs on when the bit changes, so the wave never jumps. Finding the bit from
        // the sample's index keeps rounding from building up.
        phase += radians_per_hz * (bits[i * fsk_baud / line_rate] ? mark_hz : space_hz);
    }
    return clip;
}

void append(Clip& clip, const ProgressTone& tone, double ms) {
    const std::size_t start = clip.size();
    clip.resize(start + line_samples(ms));
    tone.add_to(std::span(clip).subspan(start), 0);
}

}  // namespace

bool ProgressTone::on_at(LineIndex position) const {
    return on_ms == 0 || position % line_samples(on_ms + off_ms) < line_samples(on_ms);
}

// The angle comes from the position, so blocks join smoothly if the caller advances it by their
// length. A frequency of 0 adds nothing.
void ProgressTone::add_to(std::span<float> samples, LineIndex position) const {
    const double peak = crest_factor * from_db(dbm);
    for (float& sample : samples) {
        const double angle = radians_per_hz * static_cast<double>(position);
        if (on_at(position++))
            sample += static_cast<float>(peak * (std::sin(angle * low_hz) + std::sin(angle * high_hz)));
    }
}

Clip caller_id_signal(const CallerId& caller, bool off_hook) {
    std::vector<bool> bits;
    for (int i = 0; !off_hook && i < seizure_bits; ++i) bits.push_back(i % 2);
    bits.insert(bits.end(), off_hook ? off_hook_marks : on_hook_marks, true);
    for (const unsigned char octet : message(caller)) {
        bits.push_back(false);
        // Least significant bit first, between a 0 and a 1: octet 1 goes out as 0 10000000 1.
        for (int i = 0; i < 8; ++i) bits.push_back(octet >> i & 1);
        bits.push_back(true);
    }
    bits.insert(bits.end(), closing_marks, true);
    return modulate(bits);
}

Clip call_waiting_signal() {
    constexpr ProgressTone silence{}, subscriber_alert{440, 0, -16}, equipment_alert{2130, 2750, -18};
    Clip clip;
    append(clip, silence, 30);
    append(clip, subscriber_alert, 300);
    append(clip, silence, 25);
    append(clip, equipment_alert, 82);
    return clip;
}

Clip polarity_reversal_signal() {
    constexpr float beyond_full_scale = 1.5f;
    return Clip(line_samples(70), beyond_full_scale);
}

}  // namespace rig
