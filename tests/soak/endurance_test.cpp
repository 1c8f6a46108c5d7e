// Two modems that are loaded once and never spared: a thousand calls of one kind, many of them broken off at a
// random moment, for each kind side by side; and one call that lasts two hours. Interrupts and timers overtake the
// controller throughout.
#include <algorithm>
#include <cctype>
#include <ostream>
#include <random>

#include "rig/server/server.h"
#include "tests/support/call.h"
#include "tests/support/sample_data.h"

namespace {

using namespace test;
using namespace std::string_literals;

// DLE ETX, which ends a stream of fax or voice data in either direction.
const std::string end_of_stream = "\x10\x03";

// If the call ends first, the rest is typed at a command interpreter: without an A it holds no command.
std::string harmless_data(std::size_t count, u64 seed) {
    std::string bytes = mixed_data(count, 500, seed);
    // The mask clears bits 5 and 7, so 'a' (0x61) and 0xE1 both become 0x41 and are caught along
    // with 'A'. Replacing '+' keeps the escape sequence +++ out of the data.
    std::ranges::replace_if(
        bytes, [](char c) { return (c & 0x5F) == 'A' || c == '+'; }, '.');
    return bytes;
}

// The test casts 1 + random() % 4 to this type, so none must stay first and the 4 must equal the
// number of real mishaps.
enum class Mishap { none, cut, dtr_drop, close, noise_burst };

// The call methods return {} if no call came about, {true} if it broke down later, and both flags
// set if everything arrived.
struct Outcome {
    bool connected = false;
    bool complete = false;
};

// Holds one pair of modems for a whole test, with a method for each kind of call. The methods, the
// line and the mishaps all draw from the same generator, so adding or moving a draw changes what a
// seed stands for.
class LongRun : public testing::Test {
public:
    Outcome data_call(bool corrected) {
        if (!connect("CONNECT")) return {};
        // About four seconds of data at the rate the receiving end reported: after CONNECT 2400, 4
        // * 240 = 960 bytes.
        const std::string forth = harmless_data(4 * bytes_per_second(call.b), random());
        const std::string back = harmless_data(4 * bytes_per_second(call.a), random());
        call.a.send(forth);
        call.b.send(back);
        // Kept in a variable so that both directions are checked: with the two calls joined
        // directly by &&, a failure at b would skip the check at a.
        const bool there = arrives(call.b, forth, corrected);
        return {true, arrives(call.a, back, corrected) && there};
    }

    Outcome plain_call() { return data_call(false); }
    Outcome corrected_call() { return data_call(true); }

    Outcome server_call() {
        call.a.send("ATDT300\r");
        if (!call.a.result().starts_with("CONNECT")) return {};
        const std::string bytes = harmless_data(20'000, random());
        call.a.send(bytes);
        // The caller waits for its own bytes, which the server sends back.
        return {true, arrives(call.a, bytes, true)};
    }

    Outcome class_1_call() {
        if (!connect("CONNECT")) return {};
        // The s suffix keeps the zero byte; as a plain C string the frame would end after its
        // third byte.
        const std::string frame = "\xFF\x13\x80\x00\xCE\xF8"s;
        call.b.send(frame + end_of_stream);
        if (!call.a.wait_for(frame) || call.a.result(10_s) != "OK" || call.b.result(10_s) != "OK") return {true};
        const std::string rate = std::array{"48", "96", "145"}[random() % 3], zeros(1500, '\0');
        // The receiver must be listening before a's carrier starts. Its result is not awaited
        // here, because it cannot come until that carrier does.
        call.b.send("AT+FRM=" + rate + "\r");
        if (call.a.command("AT+FTS=7;+FTM=" + rate) != "CONNECT") return {true};
        call.a.send(zeros + end_of_stream);
        // A run of 1300 zeros is enough, so up to 200 may be lost from the start of the burst.
        return {true, call.b.wait_for(zeros.substr(200)) && call.a.result(10_s) == "OK"};
    }

    Outcome class_2_0_call() {
        call.a.send("ATDT102\r");
        if (!call.b.wait_for("RING", 30_s)) return {};
        call.b.send("ATA\r");
        if (call.a.result() != "OK" || call.a.transcript.find("+FCO") == std::string::npos) return {};
        call.a.send("AT+FDT\r");
        if (call.b.result() != "OK") return {true};
        call.b.send("AT+FDR\r");
        if (call.a.result() != "CONNECT") return {true};
        std::string page;
        // Lowest bit first, the four bytes hold three bits of fill, the 12-bit EOL, nine bits for
        // 1728 white and eight for the closing run of zero, so each line fills whole bytes.
        for (int line = 0; line < 200; ++line) page += "\x00\x40\xD9\xAC"s;  // EOL and 1728 white
        // Three bytes hold two EOLs of twelve bits, so three pairs give the six that end a page.
        for (int pair = 0; pair < 3; ++pair) page += "\x00\x08\x80"s;        // RTC
        call.a.send(page + "\x10.");
        if (call.b.result() != "CONNECT") return {true};
        // DC2 tells the receiving modem that its host is ready for the page data.
        call.b.send("\x12");
        // C8 is 200 in hexadecimal: every line of the page built above must be counted.
        if (!call.b.wait_for("+FPS:1,C8,", 60_s) || call.b.result() != "OK") return {true};
        return {true, call.b.command("AT+FDR") == "+FHS:00\nOK" && call.a.wait_for("+FHS:00")};
    }

    Outcome voice_call() {
        call.a.send("ATDT102;\r");
        if (!call.b.wait_for("\x10R", 30_s) || !call.b.command("AT+VLS=1").ends_with("OK")) return {};
        if (!call.b.command("AT+VRX").ends_with("CONNECT")) return {true};
        call.wait(1_s);
        call.a.command("AT+VTS=4,[0,0,20],1");  // +VTS leaves no pause of its own between keys
        // The character is added separately because a hex escape takes in all hex digits that
        // follow: "\x104" would be read as one escape.
        return {true, call.b.wait_for("\x10"s + '4', 5_s) && call.b.wait_for("\x10"s + '1', 5_s)};
    }

protected:
    // Three dials in four use tones, the rest pulses. Both the caller's and the answerer's result
    // must match.
    bool connect(std::string_view result) {
        return call.dial(random() % 4 ? "ATDT102" : "ATDP102").starts_with(result) && call.answer.starts_with(result);
    }

    static std::size_t bytes_per_second(const Terminal& end) {
        // std::size counts the literal's closing zero, so the index also skips the space: "CONNECT
        // 33600" gives 33600 / 10 = 3360. The transcript must already hold a CONNECT, which
        // connect() makes sure of.
        return std::atoi(&end.transcript[end.transcript.rfind("CONNECT") + std::size("CONNECT")]) / 10;
    }

    // With error control a call may end early, but what has arrived by then must be right.
    bool arrives(Terminal& end, const std::string& expected, bool corrected) {
        constexpr std::string_view lost = "\r\nNO CARRIER\r\n";
        call.clock.run_until(
            [&] { return end.input.size() >= expected.size() || !end.tty.is_open() || !end.carrier(); }, 120_s);
        call.wait(1_s);
        std::string got = end.take_input();
        // Cuts off result codes that follow the data. A marker that is not found gives npos, the
        // largest value, and so sets no limit. If 500 of 960 bytes came before NO CARRIER, 500 are
        // kept: they pass as a correct beginning, but the call is incomplete.
        got.resize(std::min({got.size(), got.find(lost), got.find("\r\nOK\r\n"), expected.size()}));
        EXPECT_TRUE(!corrected || expected.starts_with(got)) << "wrong data at " << end.number;
        return got == expected;
    }

    void pick_line() {
        const auto between = [&](double low, double high) { return low + (high - low) * (random() % 1000) / 1000; };
        // Assigning the whole struct also resets the members not named here, among them cut, which
        // an earlier strike may have set. One line in five gets a long delay.
        call.exchange.settings = {.loss_db = between(6, 22),
                                  .noise_dbm = between(-72, -62),
                                  .delay_ms = random() % 5 ? between(1, 40) : between(40, 300),
                                  .near_echo_db = between(15, 26)};
    }

    void strike() {
        Terminal& victim = random() % 2 ? call.a : call.b;
        switch (mishap) {
        case Mishap::cut: call.exchange.settings.cut = true; break;
        case Mishap::dtr_drop: victim.set_dtr(false); break;
        // Closing runs as a task on the victim's own machine, so the alarm does not wait for it.
        // The test's five-second pause afterwards gives it time to end.
        case Mishap::close: victim.modem.machine.scheduler.spawn({"sh"}, [&victim] { victim.tty.close(); }); break;
        case Mishap::noise_burst: call.exchange.noise_burst(-25, rig::from_ms(10 + random() % 1500)); break;
        case Mishap::none: break;
        }
    }

    // As a patient program would: it ends any stream, drops DTR, and asks until it gets an answer. It does not close
    // the port, which would hide a modem that is stuck.
    bool recover(Terminal& end) {
        if (!end.tty.is_open()) {
            end.close();
            end.open();
        }
        end.discard_output();
        for (int attempt = 0; attempt < 15; ++attempt) {
            end.send(end_of_stream + "\x10!");
            end.set_dtr(false);
            call.wait(1_s);
            end.set_dtr(true);
            call.wait(1_s);
            // ATZ may turn the echo back on, so the first two answers may have text before the OK.
            // ATE0 comes last and must give exactly OK, as the test expects of the next call's
            // setting.
            if (end.command("ATH", 5_s).ends_with("OK") && end.command("ATZ", 5_s).ends_with("OK") &&
                end.command("ATE0") == "OK") {
                // A modem that answers commands but still holds the line counts as stuck.
                return call.exchange.state(end.number) != rig::CallState::talking;
            }
        }
        return false;
    }

    std::size_t memory_in_use() const {
        return call.a.modem.machine.heap.live_bytes() + call.b.modem.machine.heap.live_bytes();
    }

    // The kernel's tick counter wraps in the first hour; the microsecond clock does so every 72 minutes.
    static constexpr ModemOptions options{.shaken = true,
                                          .uptime = (i64{1} << 32) / platform::jiffies_per_second * 1_s - 1800_s};

    // Must stay ahead of the server and the alarm, whose constructors take its exchange and clock;
    // members are built in this order and destroyed in reverse.
    Call call{default_line, "ATE0", 1, options, options};
    rig::DigitalServer server{call.exchange, rig::server_number};
    std::mt19937_64 random{1};
    Mishap mishap = Mishap::none;
    rig::Clock::Alarm mishap_time{call.clock, [this] { strike(); }};
};

struct Kind {
    const char* name;
    const char* setting;
    Outcome (LongRun::*run)();
};

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

// clang-format off
constexpr Kind kinds[] = {
    {"Bell 103",        "AT\\N0+MS=BELL103,0",   &LongRun::plain_call},
    {"V.21",            "AT\\N0+MS=V21,0",       &LongRun::plain_call},
    {"V.23",            "AT\\N0+MS=V23C,0",      &LongRun::plain_call},
    {"Bell 212",        "AT\\N0+MS=BELL212,0",   &LongRun::plain_call},
    {"V.22, LAPM",      "AT\\N5+MS=V22,0",       &LongRun::corrected_call},
    {"V.22bis, MNP5",   "AT\\N2+MS=V22B,0",      &LongRun::corrected_call},
    {"V.32",            "AT\\N0+MS=V32,0",       &LongRun::plain_call},
    {"V.32bis, V.42bis","AT\\N5+DS44=0;+MS=V32B",&LongRun::corrected_call},
    {"V.34, MNP5",      "AT\\N2+MS=V34",         &LongRun::corrected_call},
    {"V.34, V.44",      "AT\\N5",                &LongRun::corrected_call},
    {"V.90",            "AT\\N5+MS=V90",         &LongRun::server_call},
    {"V.92",            "AT\\N5+PIG=0;+PQC=0",   &LongRun::server_call},
    {"fax class 1",     "AT+FCLASS=1",           &LongRun::class_1_call},
    {"fax class 2.0",   "AT+FCLASS=2.0",         &LongRun::class_2_0_call},
    {"voice",           "AT+FCLASS=8",           &LongRun::voice_call},
};
// clang-format on

class Endurance : public LongRun, public testing::WithParamInterface<Kind> {};

TEST_P(Endurance, AThousandCallsInOneLoad) {
    const Kind& kind = GetParam();
    // Each kind has seeds of its own, so that no two kinds meet the same lines and mishaps.
    const u64 first_seed = 1000 * static_cast<u64>(std::ranges::find(kinds, kind.name, &Kind::name) - kinds);
    int undisturbed = 0, connected = 0, complete = 0, disturbed = 0;
    const std::size_t memory = memory_in_use();

    // Stops after the first call with a failure, so the trace ends with that call.
    for (int number = 1; number <= 1000 && !HasFailure(); ++number) {
        // V.23 stands at index 2, so its calls use seeds 2001 to 3000.
        const u64 seed = first_seed + number;
        SCOPED_TRACE("call " + std::to_string(number) + ", " + kind.name + ", seed " + std::to_string(seed));
        call.trace.add("==== call " + std::to_string(number) + ", seed " + std::to_string(seed));
        // Seeding anew makes the draws of a call independent of how many the calls before it used.
        random.seed(seed);
        pick_line();
        for (Terminal* end : {&call.a, &call.b}) EXPECT_EQ(end->command(kind.setting), "OK");

        mishap = random() % 2 ? Mishap::none : static_cast<Mishap>(1 + random() % 4);
        // The alarm may go off at any point of the first 25 seconds, while dialling, training or
        // sending. It is set for none too, where strike() changes nothing.
        mishap_time.set_after({static_cast<i64>(random() % (25_s).us)});
        const Outcome outcome = (this->*kind.run)();
        // A call may end before its mishap is due; left set, the alarm would strike during
        // recovery.
        mishap_time.cancel();

        // Disturbed calls stay out of the rates. They need not succeed, but must leave both modems
        // able to recover, with no memory lost.
        if (mishap == Mishap::none) {
            ++undisturbed;
            connected += outcome.connected;
            complete += outcome.complete;
            if (!outcome.complete)
                std::printf("call %d, %s, seed %llu: %s\n", number, kind.name, static_cast<unsigned long long>(seed),
                            outcome.connected ? "incomplete" : "no connection");
        } else {
            ++disturbed;
        }

        call.wait(5_s);  // lets a close end
        EXPECT_TRUE(recover(call.a)) << "101 is stuck";
        EXPECT_TRUE(recover(call.b)) << "102 is stuck";
        call.wait(9_s);  // until the last ring is forgotten
        // Compared with the figure from before the first call, so even a small leak shows in the
        // call that causes it.
        EXPECT_EQ(memory_in_use(), memory);
        if (number % 100 == 0)
            std::printf("%s: %d calls, %.1f hours of line time\n", kind.name, number, call.now().seconds() / 3600);
    }

    const double rate = undisturbed ? 100.0 * connected / undisturbed : 0;
    std::printf("%s: %d undisturbed, %d connected (connect rate %.1f%%), %d complete; %d disturbed\n", kind.name,
                undisturbed, connected, rate, complete, disturbed);
    // Integer arithmetic rounds down: of 498 undisturbed calls, 4482 / 10 = 448 must be complete.
    EXPECT_GE(complete, undisturbed * 9 / 10) << kind.name;
}

// The kind's name with each run of other characters as one underscore: "V.34, V.44" is V_34_V_44.
std::string test_name(const testing::TestParamInfo<Kind>& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
        else if (!name.ends_with('_'))
            name += '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(, Endurance, testing::ValuesIn(kinds), test_name);

TEST_F(LongRun, ACallOfTwoHours) {
    ASSERT_EQ(call.dial(), "CONNECT 33600");
    // Taken while connected, so it must be compared before hanging up.
    const std::size_t memory = memory_in_use();
    std::size_t carried = 0;
    for (Duration report = 1200_s; call.now() < 7230_s;) {
        const std::string bytes = harmless_data(200'000, random());
        ASSERT_TRUE(call.carries_both_ways(bytes));
        carried += bytes.size();
        if (call.now() < report) continue;
        std::printf("%.0f minutes, %zu MB each way\n", call.now().seconds() / 60, carried / 1'000'000);
        report = report + 1200_s;
    }
    EXPECT_EQ(memory_in_use(), memory);
    EXPECT_TRUE(call.hang_up());
    call.wait(10_s);
    // The same load must still connect at full rate after two hours, this time with pulse
    // dialling.
    EXPECT_EQ(call.dial("ATDP102"), "CONNECT 33600");
}

}  // namespace
