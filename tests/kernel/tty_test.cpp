#include "tests/support/call.h"
using namespace test;
TEST(Tty, AnswersAt) {
    Desk desk;
    EXPECT_EQ(desk.a.command("AT"), "OK");
}
