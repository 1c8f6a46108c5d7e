// What a V.22 or V.22bis modem sends, block by block, from the first signal to data (V.22bis clause 6.3).
#include "modem/datapump/lowspeed/startup/startup.h"
#include "modem/datapump/lowspeed/v22/sequences.h"
#include "modem/datapump/lowspeed/v32/v32.h"
#include "modem/datapump/shell/pump.h"

namespace k41::pump::v22 {
namespace {

// The rows that are jumped to.
namespace calling_row {
// Indices into v22bCALLtxSeqTbl; they must be kept in step when a row is added or removed there.
enum { v22bis = 0, s1_answered = 5, v22 = 8, ones_answered = 9, data_1200 = 10 };
}
namespace answering_row {
// Indices into v22bANStxSeqTbl, bound to its order in the same way.
enum { v22bis = 0, v22 = 3, ones_heard = 5, data_1200 = 6, s1_heard = 7 };
}

void send(L1Context& ctx, Signal signal) { V22bTxF(ctx.v22.tx, signal, ctx.urt, ctx.l1Block.tx); }
// The row counts within whichever table is running, so the caller must know which that is. The
// hand-shake handlers still send their own signal for the present block after calling this.
void go_to(L1Context& ctx, int row) { SeqCtrl(ctx.v22.v22bTx, SEQ_GOTO_NEXT_RUN, ctx.v22.v22bTx.table, row); }

// The latch is what tells the end of S1 from the silence before it, when s1 is clear as well.
bool s1_has_ended(const L1Context& ctx) { return ctx.v22.rx.status.s1_latch && !ctx.v22.rx.status.s1; }

void V22bTxOff(L1Context& ctx) { TxIdle(ctx); }
void V22bTxS1(L1Context& ctx) { send(ctx, Signal::s1); }
void V22bTxScr1200(L1Context& ctx) { send(ctx, Signal::ones_1200); }
void V22bTxScr2400(L1Context& ctx) { send(ctx, Signal::ones_2400); }

void V22bTxUnscr1(L1Context& ctx) {
    // Scrambled ones are tested first and lead to 1200 bit/s even if S1 has been latched. If
    // neither is heard, the v22bis start runs on into V22bGotoV32 after 300 blocks, while the v22
    // start runs on into the ones_heard row after 301.
    if (ctx.v22.rx.status.scrambled_ones)
        go_to(ctx, answering_row::ones_heard);
    else if (allows_2400(ctx) && s1_has_ended(ctx))
        go_to(ctx, answering_row::s1_heard);
    listen_for_fsk_caller(ctx);
    send(ctx, Signal::unscrambled_ones);
}

// A Bell 103 answerer's mark passes for unscrambled ones and never changes. Once they have ended, the far end is a
// V.22 modem, however long the line makes its answer take.
void V22bTxS1det(L1Context& ctx) {
    const V22bRxStatus& heard = ctx.v22.rx.status;
    // A count of 1 is the row's last block, with V22bGotoBell103 next. Setting it back to 2 holds
    // the row for as long as a signal other than unscrambled ones is there.
    if (heard.signal && !heard.unscrambled_ones && ctx.v22.v22bTx.count == 1) SeqCtrl(ctx.v22.v22bTx, SEQ_SET_COUNT, 2);
    // Here S1 comes before scrambled ones, the reverse of V22bTxUnscr1, so an answer with S1 leads
    // to 2400 bit/s even when both flags are set.
    if (allows_2400(ctx) && s1_has_ended(ctx))
        go_to(ctx, calling_row::s1_answered);
    else if (ctx.v22.rx.status.scrambled_ones)
        go_to(ctx, calling_row::ones_answered);
    send(ctx, Signal::ones_1200);
}

void V22bTxWaitS1Off(L1Context& ctx) {
    // The row has no length of its own; ending it here lets our S1 follow once the far end's has
    // stopped.
    if (s1_has_ended(ctx)) SeqCtrl(ctx.v22.v22bTx, SEQ_END_ENTRY);
    send(ctx, Signal::ones_2400);  // silence would look like a lost carrier
}

void V22bGotoV32(L1Context& ctx) {
    // The connection parameters now say v22 at 1200 bit/s. If they still do when V22bConfig next
    // runs, wants_2400 chooses the lower rate.
    set_rate(ctx, false);
    V32bConfig(ctx, V32Role::answering);
}

void V22bGotoBell103(L1Context& ctx) { FskConfig(ctx, FskType::bell103_call); }

// The connection is reported once both directions are in data mode.
void send_data(L1Context& ctx, Signal signal) {
    V22Modem& modem = ctx.v22;
    // This runs on every data block, and clearing the flag keeps the report to one for each time
    // it is set. Data may go out for some blocks before that.
    if (modem.data_unreported) {
        modem.data_unreported = false;
        report_status(ctx, modem.loop_back ? PumpStatus::analog_loopback : PumpStatus::connected, true);
    }
    modem.retraining = false;
    send(ctx, signal);
}

void V22bTxData1200(L1Context& ctx) { send_data(ctx, Signal::data_1200); }
void V22bTxData2400(L1Context& ctx) { send_data(ctx, Signal::data_2400); }

// clang-format off
constexpr SeqTableEntry v22bCALLtxSeqTbl[] = {
    SEQ_ROW(V22bTxOff,       46),           // v22bis
    SEQ_ROW(V22bTxS1,        10),
    SEQ_ROW(V22bTxScr1200,   1),
    SEQ_ROW(V22bTxS1det,     107),
    SEQ_ROW(V22bGotoBell103, 1),
    SEQ_ROW(V22bTxScr1200,   60),           // s1_answered
    SEQ_ROW(V22bTxScr2400,   20),
    SEQ_ROW(V22bTxData2400,  until_moved),
    SEQ_ROW(V22bTxOff,       46),           // v22
    SEQ_ROW(V22bTxScr1200,   54 + 76),      // ones_answered
    SEQ_ROW(V22bTxData1200,  until_moved),
};

// Each hand-shake opens with a block of silence, after the start-up's own.
constexpr SeqTableEntry v22bANStxSeqTbl[] = {
    SEQ_ROW(V22bTxOff,       1),            // v22bis
    SEQ_ROW(V22bTxUnscr1,    300),
    SEQ_ROW(V22bGotoV32,     1),
    SEQ_ROW(V22bTxOff,       1),            // v22
    SEQ_ROW(V22bTxUnscr1,    301),
    SEQ_ROW(V22bTxScr1200,   96),           // ones_heard
    SEQ_ROW(V22bTxData1200,  until_moved),
    SEQ_ROW(V22bTxS1,        10),           // s1_heard
    SEQ_ROW(V22bTxScr1200,   50),
    SEQ_ROW(V22bTxScr2400,   20),
    SEQ_ROW(V22bTxData2400,  until_moved),
};

// Every path through this table ends at 2400 bit/s, and fall_back_to_1200 refuses while it runs.
constexpr SeqTableEntry v22bTRAINtxSeqTbl[] = {
    SEQ_ROW(V22bTxWaitS1Off, until_moved),
    SEQ_ROW(V22bTxS1,        15),
    SEQ_ROW(V22bTxScr1200,   76),
    SEQ_ROW(V22bTxScr2400,   30),
    SEQ_ROW(V22bTxData2400,  until_moved),
};

// No row of the loop-back tables waits for something heard; they go by counts alone. Here data
// starts after 21 + 10 + 50 + 20 = 101 blocks.
constexpr SeqTableEntry v22bALBtxSeqTbl[] = {
    SEQ_ROW(V22bTxOff,       21),
    SEQ_ROW(V22bTxS1,        10),
    SEQ_ROW(V22bTxScr1200,   50),
    SEQ_ROW(V22bTxScr2400,   20),
    SEQ_ROW(V22bTxData2400,  until_moved),
};

// Data starts after 21 + 131 = 152 blocks.
constexpr SeqTableEntry v22ALBtxSeqTbl[] = {
    SEQ_ROW(V22bTxOff,       21),
    SEQ_ROW(V22bTxScr1200,   54 + 77),
    SEQ_ROW(V22bTxData1200,  until_moved),
};
// clang-format on

}  // namespace

void start_transmit_sequence(L1Context& ctx) {
    // The rate is read from the modulation, so set_rate must have settled it, and loop_back must
    // be set, before this call.
    const bool fast = allows_2400(ctx);
    SeqState& seq = ctx.v22.v22bTx;
    if (ctx.v22.loop_back)
        SeqCtrl(seq, SEQ_GOTO_NOW, fast ? SeqTable{v22bALBtxSeqTbl} : v22ALBtxSeqTbl);
    else if (ctx.connect.originate)
        SeqCtrl(seq, SEQ_GOTO_NOW, v22bCALLtxSeqTbl, fast ? calling_row::v22bis : calling_row::v22);
    else
        SeqCtrl(seq, SEQ_GOTO_NOW, v22bANStxSeqTbl, fast ? answering_row::v22bis : answering_row::v22);
}

void start_retrain_answer(L1Context& ctx) { SeqCtrl(ctx.v22.v22bTx, SEQ_GOTO_NOW, v22bTRAINtxSeqTbl); }

// The running table has to be identified first, because the rows differ: row 10 sends data at 1200
// bit/s in the calling table but at 2400 in the answering one. In the retraining and loop-back
// tables nothing is moved and the result is false.
bool fall_back_to_1200(L1Context& ctx) {
    SeqState& seq = ctx.v22.v22bTx;
    if (seq.runs(v22bCALLtxSeqTbl))
        go_to(ctx, calling_row::data_1200);
    else if (seq.runs(v22bANStxSeqTbl))
        go_to(ctx, answering_row::data_1200);
    else
        return false;
    return true;
}

}  // namespace k41::pump::v22
