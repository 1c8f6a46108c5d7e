// The event and timer executive under the line modules.
#include <gtest/gtest.h>

#include <algorithm>

#include "modem/controller/line/kernel.h"
#include "modem/controller/line/tone_generator.h"
#include "modem/controller/transport/pump_commands.h"

namespace {

using namespace k41::controller;

// Holds the letters of the callbacks in the order they ran. The tests share it, so each one that
// reads it clears it first.
std::string happened;

void note(u32 letter) { happened += static_cast<char>(letter); }

TEST(LineTimers, ExpireInOrderWhateverIsCancelled) {
    happened.clear();
    TimerQueue queue;
    SysTimer a, b, c;
    queue.TQ_set_timer(&c, 300, {note, 'c'});
    queue.TQ_set_timer(&a, 100, {note, 'a'});
    queue.TQ_set_timer(&b, 200, {note, 'b'});
    // A timer set without a SysTimer still runs and calls back.
    queue.TQ_set_timer(nullptr, 300, {note, 'd'});
    // After 150, a has fired and c has 150 left, whether or not b is cancelled in between. The
    // next 149 leave c and d one short. The last 1 fires both, c first because it was set first.
    queue.TQ_service(150);
    EXPECT_FALSE(a.running());
    queue.TQ_cancel_timer(b);
    EXPECT_EQ(queue.TQ_timer_status(c), 150u);
    queue.TQ_service(149);
    EXPECT_EQ(happened, "a");
    queue.TQ_service(1);
    EXPECT_EQ(happened, "acd");

    // The whole capacity is free again here, since a, c and d have fired and b was cancelled. One
    // timer more is refused, and its SysTimer stays idle.
    for (std::size_t i = 0; i < TimerQueue::capacity; ++i) EXPECT_TRUE(queue.TQ_set_timer(nullptr, 1, {note, 'x'}));
    EXPECT_FALSE(queue.TQ_set_timer(&a, 1, {note, 'y'}));
    EXPECT_FALSE(a.running());
}

// Among timers due at one moment, a new one goes behind the first of them: so the second of two comes second, and a
// third comes between them.
TEST(LineTimers, DueAtOneMomentANewOneGoesBehindTheFirst) {
    for (const u32 delay : {0u, 100u}) {
        happened.clear();
        TimerQueue queue;
        queue.TQ_set_timer(nullptr, delay, {note, 'a'});
        queue.TQ_set_timer(nullptr, delay, {note, 'b'});
        queue.TQ_service(delay + 10);
        EXPECT_EQ(happened, "ab") << delay;

        happened.clear();
        // The queue grows from a to ab, and then c also goes behind a, which gives acb.
        for (const char letter : {'a', 'b', 'c'}) queue.TQ_set_timer(nullptr, delay, {note, u32(letter)});
        queue.TQ_service(delay + 10);
        EXPECT_EQ(happened, "acb") << delay;
    }
}

TEST(LineEvents, KeepTheirOrderThroughAFullQueue) {
    happened.clear();
    sys_initialization();
    sys_add_module(SysModuleId::gent, [](const SysEvent& event) {
        note(event.get<char>());
        // An event posted from inside a handler waits for the next sys_background_task, so '?' is
        // absent from the first check of the second part and present in the last.
        if (event.get<char>() == '!') sys_post(GentRequest::dtmf_digit, '?');
    });
    for (const char digit : std::string_view("123456789")) EXPECT_TRUE(sys_post(GentRequest::dtmf_digit, digit));
    sys_background_task();
    EXPECT_EQ(happened, "123456789");

    happened.clear();
    sys_post(GentRequest::dtmf_digit, '1');
    sys_post_priority(GentRequest::dtmf_digit, '!');
    sys_background_task();
    EXPECT_EQ(happened, "!1");
    sys_background_task();
    EXPECT_EQ(happened, "!1?");
}

TEST(ToneSteps, AreTheIncrementsOfASixteenBitPhase) {
    // The steps fit hz * 65536 / 9600 rounded down: 1000 Hz gives 6826.67 and so 6826.
    const std::pair<u16, u16> steps[] = {{1000, 6826}, {2000, 13653}, {770, 5256}, {1336, 9120}, {890, 6075}};
    for (const auto& [hz, step] : steps) EXPECT_EQ(phase_step(hz), step) << hz;

    GENT_init();
    const auto five = std::ranges::find(dtmf_keys.rows, '5', &DtmfKey::character);
    ASSERT_NE(five, dtmf_keys.rows.end());
    EXPECT_EQ(five->low_step, (std::array<u8, 2>{5256 >> 8, 5256 & 0xFF})) << "770 Hz, high byte first";
    EXPECT_EQ(five->high_step, (std::array<u8, 2>{9120 >> 8, 9120 & 0xFF})) << "1336 Hz";
}

}  // namespace
