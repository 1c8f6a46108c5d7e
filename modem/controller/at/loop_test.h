// The test state: the V.54 loops that &T starts, with or without a self test, and a loop that the far end asks for.
// While a test runs, the idle and parse states have a mode of their own, so that the terminal can end it.
#pragma once

namespace k41::controller {

void test_at_bg();
void idle_test_bg();
void test_rmt_at_bg();

// Event handlers.
void start_at_test();
void test_key_press();
void test_idle();
void test_cd_off();
void test_hangup();
void test_reset();
void test_online_idle();
void test_retrain();
void parse_test_idle();
void parse_online_test();
void test_at_v24();
void idle_test_v24();
void rmt_test_hangup();

}  // namespace k41::controller
