// A modem in class 8 with a telephone at the other end, and the host's side of the voice stream.
#pragma once

#include <deque>

#include "modem/common/dle.h"
#include "modem/datapump/voice/codecs.h"
#include "tests/pump/signals.h"

namespace test {

using Audio = std::vector<i16>;

// Of each tone, as a sample value.
inline Audio chord(std::initializer_list<double> tones, double peak, Duration time, int rate = 8000) {
    // Starts at zero, as the tones are added up in place. The peak times the number of tones must
    // stay within 32767.
    Audio samples(time.at(rate));
    for (std::size_t n = 0; n < samples.size(); ++n)
        for (const double hz : tones) samples[n] += std::lround(peak * sine(hz, static_cast<double>(n) / rate));
    return samples;
}

// The braces make a string of exactly two characters, so a code of NUL is kept.
inline std::string dle(char code) { return {k41::dle::escape, code}; }
inline std::string key_report(char key) { return dle('/') + dle(key) + dle('~'); }

inline std::string shielded(std::string_view data) {
    std::string bytes;
    for (const char byte : data) k41::dle::shield(byte, [&](u8 out) { bytes += static_cast<char>(out); });
    return bytes;
}

// What a modem has sent, taken apart.
struct VoiceInput {
    std::string data, events;

    explicit VoiceInput(std::string_view bytes) {
        k41::dle::Decoder decoder;
        for (const char byte : bytes) {
            // A byte that completes nothing, such as the escape itself, is left out. DLE u
            // therefore adds just 'u' to the events, and a code cut off at the end adds nothing.
            const auto kind = decoder.feed(byte);
            if (kind != k41::dle::Decoder::Kind::nothing)
                (kind == k41::dle::Decoder::Kind::data ? data : events) += byte;
        }
    }
};

class Telephone {
public:
    Telephone(rig::Exchange& exchange, int number)
        : station_(exchange.add_subscriber(number), [this](auto in, auto out) { exchange_block(in, out); }) {}

    void lift() { station_.set_hook(true); }
    // Only queues the samples and returns; they go out block by block as the exchange runs.
    void say(const Audio& samples) { to_say_.insert(to_say_.end(), samples.begin(), samples.end()); }
    // Eight samples to the millisecond; a remainder below 1 ms is not counted.
    Duration still_to_say() const { return static_cast<int>(to_say_.size() / 8) * 1_ms; }

    Audio heard;

private:
    void exchange_block(std::span<const i16> in, std::span<i16> out) {
        heard.insert(heard.end(), in.begin(), in.end());
        // When the queue runs short, the rest of the block is left as it was handed in.
        const std::size_t count = std::min(out.size(), to_say_.size());
        std::copy_n(to_say_.begin(), count, out.begin());
        to_say_.erase(to_say_.begin(), to_say_.begin() + count);
    }

    std::deque<i16> to_say_;
    // Declared last: its callback uses the two buffers above, so they must be built before it and
    // destroyed after it.
    rig::Station station_;
};

// The telephone has called, and the modem has answered.
class VoiceDesk : public Desk {
public:
    explicit VoiceDesk(const rig::LineSettings& line = default_line) : Desk(line) {
        // Class 8 has to be set before the call, for the ring to be reported as DLE R.
        EXPECT_EQ(a.command("AT+FCLASS=8"), "OK");
        exchange.place_call(202, a.number);
        EXPECT_TRUE(a.wait_for(dle('R')));
        EXPECT_EQ(a.command("AT+VLS=1"), "OK");
        wait(500_ms);
        // Drops what came during the setup, so that tests can compare the input exactly.
        a.input.clear();
    }

    // Returns what the modem sent meanwhile.
    VoiceInput hear(const Audio& samples) {
        phone.say(samples);
        // The extra 400 ms lets reports on the last samples arrive.
        wait(phone.still_to_say() + 400_ms);
        return VoiceInput(a.take_input());
    }

    bool off_hook() { return exchange.jack(a.number).off_hook(); }

    // Members are built before the constructor's body runs, so 202 is already a subscriber when it
    // places the call.
    Telephone phone{exchange, 202};
};

}  // namespace test
