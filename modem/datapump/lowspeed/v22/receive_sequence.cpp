// What a V.22 or V.22bis modem listens for, block by block, and how it trains: fast and coarse on the scrambled ones at
// 1200 bit/s, then ever finer. A far end that sent S1 goes on to 2400 bit/s.
#include "modem/datapump/lowspeed/v22/sequences.h"
#include "modem/datapump/shell/pump.h"

namespace k41::pump::v22 {
namespace {

// The rows that are jumped to.
namespace row {
enum { v22bis = 0, await_s1 = 4, restart = 6, train_2400 = 12, end = 15, v22 = 16, restart_v22 = 23 };
}

namespace agc_step {
enum : i32 { fastest = -6144, fast = -4096, medium = -2048, slow = -1024, slowest = -256 };
}

void go_to(L1Context& ctx, int row) { SeqCtrl(ctx.v22.v22bRx, SEQ_GOTO_NEXT_RUN, ctx.v22.v22bRx.table, row); }

void end_row_if(L1Context& ctx, bool condition) {
    if (condition) SeqCtrl(ctx.v22.v22bRx, SEQ_END_ENTRY);
}

void set_carrier_gains(V22bReceiver& rx, i32 proportional, i32 integral) {
    rx.tracker.proportional_gain = proportional;
    rx.tracker.integral_gain = integral;
}

void receive(L1Context& ctx) {
    V22bReceiver& rx = ctx.v22.rx;
    V22bRxF(rx, ctx.urt, ctx.l1Block.rx);
    // S1 amid training shows that the receiver began too soon, on noise.
    const bool training = rx.control.watch_carrier && !rx.control.sixteen_points && !rx.control.deliver;
    if (training && rx.status.s1) go_to(ctx, row::await_s1);
    if (rx.status.carrier_lost) go_to(ctx, row::end);
}

// ---- Before training.

void V22RxStart(L1Context& ctx) { report_carrier(ctx, false); }

void V22DetectUSB1(L1Context& ctx) {
    V22bReceiver& rx = ctx.v22.rx;
    rx.agc.step = agc_step::fast;
    end_row_if(ctx, rx.status.unscrambled_ones || !ctx.connect.originate || ctx.v22.loop_back);
    receive(ctx);
}

void V22Wait(L1Context& ctx) {
    ctx.v22.rx.agc.step = agc_step::fastest;
    receive(ctx);
}

void V22USB1off(L1Context& ctx) {
    end_row_if(ctx, !ctx.v22.rx.status.unscrambled_ones);
    V22Wait(ctx);
}

void V22CheckForS1(L1Context& ctx) {
    end_row_if(ctx, ctx.v22.rx.status.s1);
    receive(ctx);
}

// Waits for a signal that is neither S1 nor unscrambled ones.
void V22bRxS1Det(L1Context& ctx) {
    V22Modem& modem = ctx.v22;
    const V22bRxStatus& status = modem.rx.status;
    modem.rx.control = {};
    modem.rx.agc.step = agc_step::fastest;
    modem.rx.picker = {};
    modem.rx.equaliser_step = 0;
    modem.rx.agc.symbols_lost = 0;
    modem.signal_blocks = status.signal ? modem.signal_blocks + 1 : 0;
    end_row_if(ctx, modem.signal_blocks > 8 && !status.s1 && !status.unscrambled_ones);
    receive(ctx);
}

// ---- Training.

void V22bRxSamplePick(L1Context& ctx) {
    V22bReceiver& rx = ctx.v22.rx;
    rx.agc.step = agc_step::slow;
    rx.control.pick_samples = rx.control.watch_carrier = true;
    receive(ctx);
}

void V22bReStartSCR1TRN(L1Context& ctx) {
    V22bReceiver& rx = ctx.v22.rx;
    rx.agc.step = agc_step::medium;
    rx.control.pick_samples = false;
    rx.status.scrambled_ones = false;
    rx.descrambler.forget_ones();
    rx.ones_run = 0;
    rx.timing = {};
    rx.taps = {};
    V22bPresetTap(rx.picker, rx.taps);
    rx.equaliser_step = 0x7000;
    rx.tracker = {.proportional_gain = 10000, .integral_gain = 200};
    receive(ctx);
}

void V22RxTrn1200a(L1Context& ctx) {
    ctx.v22.rx.agc.step = agc_step::slow;
    receive(ctx);
}

void V22bRxTrn1200a(L1Context& ctx) {
    ctx.v22.rx.control.measure_timing = true;
    V22RxTrn1200a(ctx);
}

void train_and_decode(L1Context& ctx, int restart_row) {
    constexpr i32 hopeless = 0x30000000;
    V22bReceiver& rx = ctx.v22.rx;
    set_carrier_gains(rx, 10000, 1536);
    rx.agc.step = agc_step::slowest;
    rx.equaliser_step = 0x5000;
    rx.control.decode = true;
    if (rx.mean_error > hopeless) go_to(ctx, restart_row);
    receive(ctx);
}

void V22bRxTrn1200b(L1Context& ctx) { train_and_decode(ctx, row::restart); }
void V22RxTrn1200b(L1Context& ctx) { train_and_decode(ctx, row::restart_v22); }

void V22bRxTrn1200c(L1Context& ctx) {
    ctx.v22.rx.equaliser_step = 0x4000;
    V22bInitDftPhase(ctx.v22.rx.timing);
    receive(ctx);
}

void V22RxTrn1200c(L1Context& ctx) {
    set_carrier_gains(ctx.v22.rx, 8192, 1024);
    ctx.v22.rx.control.measure_timing = true;
    V22bRxTrn1200c(ctx);
}

void V22bRxTrn1200d(L1Context& ctx) {
    V22bReceiver& rx = ctx.v22.rx;
    set_carrier_gains(rx, 3000, 512);
    rx.timing.enabled = true;
    rx.timing.normalisers = {0x7FFF, 0x7FFF};
    rx.timing.proportional_gain = 0x4000;
    rx.timing.error_gain = 256;
    receive(ctx);
}

// Retraining at 1200 bit/s can learn a far end that sends four points, but never the sixteen of one that has gone on to
// 2400 bit/s: against such a far end it would train for ever, and the call would neither come up nor end. Six trainings
// without the ones, some three seconds, are enough for any far end that can be learnt; then the call ends.
void V22WaitSB1(L1Context& ctx) {
    constexpr int hopeless = 6;
    V22bReceiver& rx = ctx.v22.rx;
    int& missed = ctx.v22.trainings_missed;
    missed = rx.status.scrambled_ones ? 0 : missed + 1;
    if (missed == hopeless) {
        go_to(ctx, row::end);
    } else if (missed > 0) {
        go_to(ctx, row::restart_v22);
    } else if (rx.status.s1_latch && allows_2400(ctx)) {
        rx.bits_per_symbol = 4;
        rx.status.ones_at_2400 = false;
        rx.slow_points = 0;
        go_to(ctx, row::train_2400);
    }
    rx.ones_run = 0;
    receive(ctx);
}

// A calling modem that sent S1 but missed the answer's goes on at 1200 bit/s, and its sixteen-point ones never come.
// Three seconds of symbols on the four points of 1200 bit/s outlast any round trip of the line; then both directions go
// on at 1200 bit/s rather than wait for good.
void give_up_2400(L1Context& ctx) {
    constexpr int caller_stayed_at_1200 = 3 * 600;  // symbols
    V22bReceiver& rx = ctx.v22.rx;
    if (rx.bits_per_symbol == 4 && rx.slow_points >= caller_stayed_at_1200 && fall_back_to_1200(ctx))
        rx.bits_per_symbol = 2;
}

void V22bRxTrn2400(L1Context& ctx) {
    V22bReceiver& rx = ctx.v22.rx;
    give_up_2400(ctx);
    const bool fast = rx.bits_per_symbol == 4;
    end_row_if(ctx, !fast || rx.status.ones_at_2400);
    rx.equaliser_step = 0x1000;
    rx.control.sixteen_points = fast;
    rx.status.s1_latch = false;
    receive(ctx);
}

// ---- Data.

void start_data(L1Context& ctx, i32 equaliser_step) {
    V22bReceiver& rx = ctx.v22.rx;
    rx.equaliser_step = equaliser_step;
    rx.timing.error_gain = 64;
    rx.control.adapt_gain = false;
    rx.control.deliver = true;
    set_rate(ctx, rx.control.sixteen_points);
    ctx.v22.data_unreported = true;
    receive(ctx);
}

void V22bRxStartData(L1Context& ctx) { start_data(ctx, 0x2000); }

void V22RxStartData(L1Context& ctx) {
    set_carrier_gains(ctx.v22.rx, 2000, 512);
    start_data(ctx, 0x4000);
}

// S1 amid data at 2400 bit/s asks for a retrain (clause 6.4).
void answer_retrain(L1Context& ctx) {
    ctx.v22.retraining = true;
    ctx.v22.rx.bits_per_symbol = 2;
    report_status(ctx, PumpStatus::retraining);
    start_retrain_answer(ctx);
    go_to(ctx, row::await_s1);
}

void V22bRxData(L1Context& ctx) {
    const V22bReceiver& rx = ctx.v22.rx;
    receive(ctx);
    if (rx.control.sixteen_points && rx.status.s1_latch && !ctx.v22.retraining) answer_retrain(ctx);
}

void V22bRxEnd(L1Context& ctx) {
    start_tx(ctx, IdleTxSeqTbl);
    start_rx(ctx, IdleRxSeqTbl);
    report_status(ctx, PumpStatus::disconnected, false);
}

// From the end of S1 to the 16-point decisions the V.22bis rows take 44 blocks: an answering modem sends scrambled ones
// at 1200 bit/s for only 50 blocks after its S1. Four-point decisions on the sixteen points that follow would pull the
// equaliser and the carrier some 27 degrees round, while sixteen-point ones on the four points still fit them.
// clang-format off
constexpr SeqTableEntry v22bRxSeqTbl2[] = {
    SEQ_ROW(V22RxStart,         1),            // v22bis
    SEQ_ROW(V22DetectUSB1,      until_moved),
    SEQ_ROW(V22Wait,            5),
    SEQ_ROW(V22USB1off,         until_moved),
    SEQ_ROW(V22bRxS1Det,        520),          // await_s1
    SEQ_ROW(V22bRxSamplePick,   6),
    SEQ_ROW(V22bReStartSCR1TRN, 1),            // restart
    SEQ_ROW(V22bRxTrn1200a,     10),
    SEQ_ROW(V22bRxTrn1200b,     10),
    SEQ_ROW(V22bRxTrn1200c,     15),
    SEQ_ROW(V22bRxTrn1200d,     1),
    SEQ_ROW(V22WaitSB1,         1),
    SEQ_ROW(V22bRxTrn2400,      until_moved),  // train_2400
    SEQ_ROW(V22bRxStartData,    1),
    SEQ_ROW(V22bRxData,         until_moved),
    SEQ_ROW(V22bRxEnd,          1),            // end

    SEQ_ROW(V22RxStart,         1),            // v22
    SEQ_ROW(V22Wait,            5),
    SEQ_ROW(V22DetectUSB1,      until_moved),
    SEQ_ROW(V22Wait,            5),
    SEQ_ROW(V22USB1off,         until_moved),
    SEQ_ROW(V22CheckForS1,      8),
    SEQ_ROW(V22bRxSamplePick,   6),
    SEQ_ROW(V22bReStartSCR1TRN, 1),            // restart_v22
    SEQ_ROW(V22RxTrn1200a,      10),
    SEQ_ROW(V22RxTrn1200b,      10),
    SEQ_ROW(V22RxTrn1200c,      25),
    SEQ_ROW(V22bRxTrn1200d,     1),
    SEQ_ROW(V22WaitSB1,         1),
    SEQ_ROW(V22RxStartData,     1),
    SEQ_ROW(V22bRxData,         until_moved),
};
// clang-format on

}  // namespace

// An answerer cannot know what will call, so it always listens for S1.
void start_receive_sequence(L1Context& ctx) {
    const bool v22_caller = ctx.connect.originate && !allows_2400(ctx) && !ctx.v22.loop_back;
    SeqCtrl(ctx.v22.v22bRx, SEQ_GOTO_NOW, v22bRxSeqTbl2, v22_caller ? row::v22 : row::v22bis);
}

}  // namespace k41::pump::v22
