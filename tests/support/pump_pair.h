// Bare data pumps on a line, driven by command packets.
//
//     PumpPair pair(default_line, seed);
//     ASSERT_TRUE(pair.connect({Modulation::v32bis, RateCode::bps14400}));
//     EXPECT_TRUE(pair.carries_both_ways(random_bytes(2000)));
//
// When a test fails, or K41_TRACE is set, both ends' sequencer rows and statuses are printed on line time.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "rig/line/line.h"
#include "rig/pump/bare_pump.h"
#include "tests/support/call.h"

namespace test {

using k41::DpCommandId;
using k41::DpReplyId;
using k41::Modulation;
using k41::PumpStatus;
using k41::RateCode;
using k41::StartupKind;

struct PumpSetting {
    Modulation modulation;
    RateCode rate = RateCode::bps300;  // the highest
    StartupKind startup = StartupKind::fixed;
    u16 rate_mask = 0;  // bit k allows 2400 (k + 1) bit/s; 0 allows all up to `rate`
    u8 flags = 0;       // connect_flag
    bool calling_tone = false;
    u8 v34_options = 0;  // bit 0: the auxiliary channel; above it, mcc_option
};

// The default line with `distortion_ms` of envelope delay across its band, and `extra_delay_ms` more delay each way.
inline rig::LineSettings delay_distorted_line(double distortion_ms, double extra_delay_ms) {
    rig::LineSettings line = default_line;
    line.band.delay_distortion_ms = distortion_ms;
    line.delay_ms += extra_delay_ms;
    return line;
}

class PumpBench;

// One pump, with as much of a controller as a start-up needs.
class PumpEnd {
public:
    PumpEnd(PumpBench& bench, rig::Jack& jack, std::string name);

    // Goes off hook and starts. With V.8 it offers its modulation and those below it.
    void connect(const PumpSetting& setting, bool calling);
    void set_framing(k41::UrtMode mode) { pump.command(DpCommandId::init_usart, {k41::raw(mode), 0}); }
    void send(std::string_view bytes, k41::TxWindowStatus end = k41::TxWindowStatus::data);
    std::string take_received();

    bool connected() const { return pump.status() == PumpStatus::connected && pump.carrier(); }
    Modulation modulation() { return static_cast<Modulation>(pump.command(DpCommandId::get_mode).payload.at(0)); }
    RateCode rate() { return static_cast<RateCode>(pump.command(DpCommandId::get_bit_rate).payload.at(0)); }
    k41::pump::L1Context& ctx() { return pump.ctx(); }

    // Adds to the trace: `state` is asked after every pass, and noted when it changes.
    using State = std::function<std::string(k41::pump::L1Context&)>;
    void watch(std::string label, State state) { watches_.push_back({std::move(label), std::move(state), ""}); }

    rig::BarePump pump;
    // Program-memory words (address, value) written after each connect command, which sets some of them afresh.
    std::vector<std::pair<u16, u16>> after_connect;
    bool recording = false;  // into these two
    std::vector<i16> heard, written;
    std::vector<u8> v8_menu_received;  // CM or JM, after its sync octet

private:
    enum class V8State { off, awaiting_menu, awaiting_cj };

    struct Watch {
        std::string label;
        State state;
        std::string last;
    };

    void after_pass(std::span<const i16> in, std::span<const i16> out);
    void send_connect(bool v8_done);
    void run_v8();

    PumpBench& bench_;
    std::string name_;
    std::vector<Watch> watches_;
    PumpSetting setting_{};
    bool calling_ = false;
    V8State v8_ = V8State::off;
    std::vector<u8> v8_menu_;
};

// A line, its clock and its trace.
class PumpBench {
public:
    explicit PumpBench(const rig::LineSettings& settings = default_line, u64 seed = 1);
    ~PumpBench();

    void wait(Duration time) { line.advance_to(line.now() + time.at(rig::ticks_per_second)); }
    bool wait_until(const std::function<bool()>& done, Duration limit);
    Duration now() const { return {line.now() * 1000 / rig::ticks_per_ms}; }
    void note(std::string_view who, std::string_view what);

    rig::Line line;
    std::string trace;
};

// `a` calls and `b` answers.
class PumpPair : public PumpBench {
public:
    using PumpBench::PumpBench;

    // Waits until both report data mode and a carrier, and then sets asynchronous framing.
    testing::AssertionResult connect(const PumpSetting& caller, const PumpSetting& answerer, Duration limit = 30_s);
    testing::AssertionResult connect(const PumpSetting& both) { return connect(both, both); }

    // Sends `bytes` from `a` and their reverse from `b`, at once, and compares what arrives from now on.
    testing::AssertionResult carries_both_ways(const std::string& bytes);

    PumpEnd a{*this, line.a, "a"};
    PumpEnd b{*this, line.b, "b"};
};

}  // namespace test
