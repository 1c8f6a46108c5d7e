// What a modem hears while it starts up. A real modem at the far end takes it into each stage of each handshake; the
// input then replaces or spoils stretches of the received samples.
#include <cmath>
#include <numbers>
#include <random>

#include "fuzz/support/fuzzer.h"
#include "fuzz/support/resident_module.h"
#include "modem/common/fixed_point.h"

using namespace test;

namespace {

// Distorts what one modem receives while a call starts up, then checks that this modem recovers.
// The fuzz body places the call, waits for a chosen time and hangs a Jammer on one end's receive
// hook; the Jammer divides the samples into stretches and draws the kind, length, level and pitch
// of each from the input. Both read the same input in turn, so the body makes its own choices
// before it sets the hook.
class Jammer {
public:
    explicit Jammer(fuzz::Input& input) : input_(input) {}

    bool done() const { return blocks_left_ == 0 && input_.empty(); }

    void spoil(std::span<i16> block) {
        if (done()) return;
        // A stretch covers this block and as many more as its length byte says, so 3 gives four
        // blocks. next_stretch overwrites the -1 that the decrement leaves.
        if (blocks_left_-- == 0) next_stretch();
        for (i16& sample : block) sample = k41::sat16(std::lround(spoilt(sample)));
    }

private:
    enum class Kind { untouched, gain, tone, tone_added, square, noise, constant, pattern, kinds };

    void next_stretch() {
        kind_ = static_cast<Kind>(input_.byte() % k41::raw(Kind::kinds));
        blocks_left_ = input_.byte();
        level_ = std::ldexp(static_cast<i8>(input_.byte()), input_.byte() % 10);
        step_ = 2 * std::numbers::pi * (input_.word() % 4800) / 9600;
        pattern_ = input_.bytes(kind_ == Kind::pattern ? input_.byte() % 64 : 0);
    }

    double spoilt(double sample) {
        const double sine = std::sin(phase_ += step_);
        switch (kind_) {
        case Kind::gain: return sample * level_ / 256;
        case Kind::tone: return level_ * sine;
        case Kind::tone_added: return sample + level_ * sine;
        case Kind::square: return sine < 0 ? -level_ : level_;
        case Kind::noise: return sample + level_ * static_cast<i16>(random_()) / 32768;
        case Kind::constant: return level_;
        case Kind::pattern:
            // An empty pattern gives silence, which also avoids a remainder by zero.
            return pattern_.empty() ? 0 : level_ * static_cast<i8>(pattern_[position_++ % pattern_.size()]) / 128;
        default: return sample;
        }
    }

    fuzz::Input& input_;
    Kind kind_{};
    int blocks_left_ = 0;
    double level_ = 0, step_ = 0, phase_ = 0;
    std::span<const u8> pattern_;
    std::size_t position_ = 0;
    std::mt19937 random_;
};

}  // namespace

FUZZ(input) {
    constexpr const char* settings[] = {"AT",           "AT+MS=V32B,1", "AT+MS=V32B,0",
                                        "AT+MS=V22B,0", "AT+MS=V23C,0", "AT+FCLASS=2.0"};
    Jammer jammer(input);
    Call call(default_line, input.one_of(settings), 1, fuzz::fresh_module(0), fuzz::fresh_module(1));
    Terminal& victim = input.byte() & 1 ? call.a : call.b;
    call.a.send("ATDT102\r");
    call.clock.run_until([&] { return call.exchange.state(102) == rig::CallState::ringing; }, 10_s);
    call.b.send("ATA\r");
    // The wait is at most 255 * 64 ms = 16.32 s, so the spoiling can begin early or late in the
    // handshake.
    call.wait(input.byte() * 64_ms);
    victim.modem.card.on_receive = [&](std::span<i16> block) { jammer.spoil(block); };
    call.clock.run_until([&] { return jammer.done(); }, 10_s);
    call.wait(2_s);
    // From here the samples arrive unaltered, so recovery is judged without the jammer.
    victim.modem.card.on_receive = nullptr;
    fuzz::expect_recovery(victim);
}
