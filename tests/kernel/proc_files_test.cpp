// The two proc files: settings through the persistence process, and the line audio.
#include <complex>
#include <numbers>

#include "modem/entry/audio_monitor.h"
#include "modem/entry/monitor_resampler.h"
#include "platform/errors.h"
#include "tests/support/call.h"

namespace {

using namespace test;
using k41::PersistCommand;
using k41::PersistPacket;
using File = rig::ProcFs::File;

using Spoiler = std::function<std::optional<std::size_t>(PersistPacket&)>;

// Starts a persistence process that answers from what is stored, and then spoils its answer: `spoil` returns how many
// bytes of it to write, or nothing to die.
void start_process(Terminal& terminal, Spoiler spoil) {
    rig::Machine& machine = terminal.modem.machine;
    // The task runs on after this call returns, so it keeps its own copy of `spoil`. It holds the
    // terminal by reference, so the terminal must outlive it.
    machine.scheduler.spawn({"kovregistry", machine.owner}, [&, spoil] {
        File file(machine.proc, "kov");
        for (PersistPacket packet;
             file.read(k41::bytes_of(packet)) > 0 && packet.command != PersistCommand::shut_down;) {
            // The answer is made, and a write stored, before `spoil` decides what happens to it. A
            // write can therefore be in the store although the modem gets no answer.
            rig::answer_request(terminal.stored, packet);
            const auto size = spoil(packet);
            if (!size) return;
            // With a size of 0 nothing is written and the loop goes on to the next read, so the
            // request stays unanswered while the process lives.
            if (*size > 0) file.write(k41::bytes_of(packet).first(*size));
        }
    });
}

void restart_with(Terminal& terminal, Spoiler spoil) {
    terminal.close();
    // The new process is started between the close and the open because opening the port asks it
    // for the settings.
    start_process(terminal, std::move(spoil));
    terminal.open();
}

std::optional<std::size_t> whole(PersistPacket& packet) { return sizeof packet; }

TEST(Persistence, SettingsOutliveARestart) {
    Desk desk;
    EXPECT_EQ(desk.a.command("AT+GCI=B4"), "OK");
    EXPECT_EQ(desk.a.command("ATS25=9&W"), "OK");
    desk.a.restart();
    // Without a stored profile these read 005 and B5, as the next test shows, so 009 and B4 must
    // have come from the store.
    EXPECT_EQ(desk.a.command("ATS25?+GCI?"), "009\n+GCI: B4\nOK");
}

// Without a process the modem runs on with what it has, and nothing that would be stored seems to be.
TEST(Persistence, WithNoProcessAWriteIsAnErrorAndChangesNothing) {
    Desk desk(default_line, 1, {.registry = false});
    for (const char* line : {"ATS25=9&W", "AT&Z0=555", "AT+GCI=B4", "AT*NP1"})
        EXPECT_EQ(desk.a.command(line), "ERROR") << line;
    // S25 is 009 because the first line set the register before its &W failed. The country is
    // still B5: +GCI=B4 is refused whole when it cannot be stored. ATZ then drops the 9 too, which
    // lived only in the running registers.
    EXPECT_EQ(desk.a.command("ATS25?+GCI?"), "009\n+GCI: B5\nOK");
    EXPECT_EQ(desk.a.command("ATZ"), "OK");
    EXPECT_EQ(desk.a.command("ATS25?"), "005\nOK");
}

// However the process goes, a write that it did not acknowledge is an error and is not left stored, and the process
// that comes next is asked again: the next open reads the settings back from it.
TEST(Persistence, AProcessThatGoesIsAskedAgainWhenItComesBackAndWhatItLeftHalfDoneIsUndone) {
    const struct {
        const char* how;
        bool stores, leaves;
    } departures[] = {
        {"leaves with the write in hand", false, true},
        {"leaves after storing the write", true, true},
        {"stores the write and reads on without answering it", true, false},
    };
    for (const auto& [how, stores, leaves] : departures) {
        // The process reads this flag through a reference at each request, so it answers properly
        // until the test sets it. It is declared before the desk and so outlives it.
        bool departing = false;
        Desk desk(default_line, 1, {.registry = false});
        restart_with(desk.a, [&](PersistPacket& packet) -> std::optional<std::size_t> {
            if (!departing) return sizeof packet;
            return leaves ? std::nullopt : std::optional<std::size_t>(0);
        });
        ASSERT_EQ(desk.a.command("ATS25=9&W"), "OK");
        const auto stored = desk.a.stored.items;
        departing = true;
        // In the first case the store refuses the 4. In the other two the 4 does get into the
        // store, and the modem has to put the 9 back after the error.
        desk.a.stored.fails_writes = !stores;
        EXPECT_EQ(desk.a.command("ATS25=4&W"), "ERROR") << how;
        departing = desk.a.stored.fails_writes = false;

        // In the third case the first process is still running, and answers in full again now that
        // `departing` is false, so a second one is not started.
        if (leaves) start_process(desk.a, whole);
        desk.a.close();
        desk.a.open();
        EXPECT_EQ(desk.a.stored.items, stored) << how;
        EXPECT_EQ(desk.a.command("ATS25?"), "009\nOK") << how;
        // A last write of 7 must change the store, which shows that the process is served again
        // and that the comparison above could have failed.
        EXPECT_EQ(desk.a.command("ATS25=7&W"), "OK") << how;
        EXPECT_NE(desk.a.stored.items, stored) << how;
    }
}

TEST(Persistence, AFailedWriteIsAnErrorEachTime) {
    Desk desk;
    desk.a.stored.fails_writes = true;
    for (const char* line : {"ATS25=9&W", "AT&W", "AT&Y1", "AT&Z0=555"})
        EXPECT_EQ(desk.a.command(line), "ERROR") << line;
    desk.a.stored.fails_writes = false;
    EXPECT_EQ(desk.a.command("AT&W"), "OK");
}

TEST(Persistence, TheModemRunsOnAndKeepsTheLastGoodSettingsWhateverTheAnswers) {
    Desk source;
    ASSERT_EQ(source.a.command("ATS25=9&W"), "OK");
    // With `from` at 0 the whole packet is replaced; with 1 its first byte stays as answered and
    // the rest is random. Either way the size is right, so the length of the answer gives nothing
    // away.
    const auto rubbish = [](PersistPacket& packet, std::size_t from) {
        const std::string bytes = random_bytes(sizeof packet, k41::raw(packet.command));
        std::ranges::copy(bytes.substr(from), k41::bytes_of(packet).begin() + from);
        return sizeof packet;
    };
    const Spoiler processes[] = {
        [](PersistPacket&) { return std::nullopt; },
        [](PersistPacket&) { return 3; },
        [&](PersistPacket& packet) { return rubbish(packet, 0); },
        [&](PersistPacket& packet) { return rubbish(packet, 1); },
    };
    for (const auto& process : processes) {
        Desk desk(default_line, 1, {.registry = false});
        desk.a.close();
        // The desk has already run without a process. Unloading and loading again makes the modem
        // ask for its settings anew, this time from a store that holds the 9 of `source`.
        desk.a.modem.unload();
        desk.a.load();
        desk.a.stored = source.a.stored;
        restart_with(desk.a, process);
        // The store holds 9, but no usable answer brings it, so the register keeps the 005 that it
        // has after loading.
        EXPECT_EQ(desk.a.command("ATS25?"), "005\nOK");
        EXPECT_LT(desk.a.command("AT+GMI;+GMM").size(), 2 * 64 + 5U) << "the product strings are terminated";
        EXPECT_EQ(desk.a.stored.items, source.a.stored.items);
    }
}

TEST(Persistence, OnlyTheOwnersProcessIsServed) {
    Desk desk;
    rig::Machine& machine = desk.a.modem.machine;
    PersistPacket packet{};
    // The first stranger has the right user and the wrong name, the second the right name and the
    // wrong user. Both get the file open, but a read gives 0 bytes and a write is refused. A third
    // user, below, fails at the open itself.
    for (const rig::Identity& stranger : {rig::Identity{"cat", machine.owner}, rig::Identity{"kovregistry", 0}}) {
        machine.call(
            [&] {
                File file(machine.proc, "kov");
                EXPECT_EQ(file.read(k41::bytes_of(packet)), 0);
                EXPECT_EQ(file.write(k41::bytes_of(packet)), platform::error::not_permitted);
            },
            stranger);
    }
    machine.call([&] { EXPECT_EQ(File(machine.proc, "kov").error(), rig::ProcFs::access_denied); },
                 {"kovregistry", machine.owner + 1});
}

// Correlates the samples, taken at 8000 Hz, with one frequency and returns the amplitude of that
// sine. A sine of amplitude A over N samples sums to A * N / 2, which the factor 2 / N turns back
// into A. There must be at least one sample.
double peak_at(const std::vector<i16>& samples, double hz) {
    std::complex<double> sum;
    for (std::size_t n = 0; n < samples.size(); ++n)
        sum += std::polar(1.0, 2 * std::numbers::pi * hz * n / 8000) * (1.0 * samples[n]);
    return 2 * std::abs(sum) / samples.size();
}

TEST(Monitor, DeliversTheDialToneAt8000Hz) {
    Desk desk(default_line, 1, {.sound = true});
    rig::Machine& machine = desk.a.modem.machine;
    ASSERT_EQ(desk.a.command("ATH1"), "OK");
    desk.wait(2_s);
    std::vector<i16> samples;
    machine.call([&] {
        File file(machine.proc, "afe");
        EXPECT_TRUE(file.readable()) << "a listener may always try to read";
        for (k41::MonitorBlock block; samples.size() < 8000;) {
            ASSERT_EQ(file.read(k41::bytes_of(block)), 198);
            EXPECT_EQ(block.size, 192);
            // Of each block the first 80 samples are taken, 10 ms at 8000 Hz, so 100 blocks make
            // one second. `size` says 192 all the same and does not count them.
            samples.insert(samples.end(), block.samples.begin(), block.samples.begin() + 80);
        }
        std::array<u8, 10> small{};
        EXPECT_EQ(file.read(small), 10);
        EXPECT_EQ(file.write(small), 10);
        // This open is tried while `file` is still in scope, since it is the first listener that
        // makes it fail.
        EXPECT_EQ(File(machine.proc, "afe").error(), platform::error::not_permitted) << "one listener at a time";
    });
    const double sent = 35'900 * rig::from_db(desk.exchange.tones.dial.dbm);
    EXPECT_NEAR(peak_at(samples, 350), sent, sent / 20);
    EXPECT_NEAR(peak_at(samples, 440), sent, sent / 20);
    // Between the two tones there must be next to nothing. Samples of 7200 Hz passed on
    // unconverted would move 350 Hz to about 389 and 440 Hz to about 489.
    EXPECT_LT(peak_at(samples, 400), sent / 100);

    machine.call([&] { EXPECT_EQ(File(machine.proc, "afe").error(), platform::error::not_permitted); }, {"cat", 0});
    machine.call([&] {
        k41::MonitorBlock block;
        EXPECT_EQ(File(machine.proc, "afe", true).read(k41::bytes_of(block)), platform::error::would_block);
    });
}

TEST(Monitor, ConvertsBlocksOf7200HzWithoutASeam) {
    k41::MonitorResampler resampler;
    std::vector<i16> samples;
    // `n` runs on from block to block, so the sine that goes in has no break and a jump in the
    // output can only come from the resampler. It works in place: 48 samples go in at the front of
    // an array of 96, which leaves room for the longer result.
    for (int n = 0; samples.size() < 8000;) {
        std::array<i16, 96> block{};
        for (int i = 0; i < 48; ++i)
            block[i] = static_cast<i16>(10000 * std::sin(2 * std::numbers::pi * 500 * n++ / 7200));
        // 48 samples at 7200 Hz last as long as 53.3 at 8000 Hz, so the count made has to vary
        // between blocks, and one resampler must serve them all to carry the remainder.
        const int made = resampler.VoiceInterPolator({7200, 48}, block);
        samples.insert(samples.end(), block.begin(), block.begin() + made);
    }
    EXPECT_NEAR(peak_at(samples, 500), 9600, 100);
}

}  // namespace
