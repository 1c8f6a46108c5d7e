// The state sequencer. Everything in the pump that runs through phases is a table of rows {handler, count}, walked
// once per block, symbol or sample. A count of N runs the handler N times, 0 skips the row, and `until_moved` keeps it
// until a handler moves the sequencer on.
#pragma once

#include <span>
#include <type_traits>

#include "modem/common/types.h"

namespace k41::pump {

struct L1Context;

constexpr i32 until_moved = -1;

template <class Record>
struct BasicSeqEntry {
    void (*handler)(Record&);
    i32 count;
    const char* name;  // for traces
};

// A row named after its handler.
#define SEQ_ROW(handler, count) \
    { handler, count, #handler }

template <class Record>
struct BasicSeqState {
    using Table = std::span<const BasicSeqEntry<Record>>;

    Table table;
    i32 position = 0;
    i32 count = 0;  // runs left in this row
    i32 savedCount = 0;
    i32 auxCount = 0;  // a timer for the handlers: counts runs down to 0
    bool countPending = false;

    bool runs(Table other) const { return table.data() == other.data(); }
    const char* row_name() const {
        return static_cast<std::size_t>(position) < table.size() ? table[position].name : "";
    }
};

using SeqTableEntry = BasicSeqEntry<L1Context>;
using SeqState = BasicSeqState<L1Context>;
using SeqTable = SeqState::Table;

enum SeqCtrlOp {
    SEQ_GOTO_NOW,        // to a table's row; from one of this sequencer's handlers, this run counts as the row's first
    SEQ_GOTO_NEXT_RUN,   // to a table's row, with its full count from the next run on
    SEQ_RESTART_TABLE,   // as SEQ_GOTO_NOW, to row 0
    SEQ_ENTER_NEXT_RUN,  // to a row of the current table, with its full count from the next run on
    SEQ_END_ENTRY,       // this row is over
    SEQ_SET_COUNT,
    SEQ_SET_AUX,
};

// The operations that change tables.
template <class Record>
constexpr void SeqCtrl(BasicSeqState<Record>& seq, SeqCtrlOp op, typename BasicSeqState<Record>::Table table,
                       i32 row = 0) {
    seq.table = table;
    seq.position = op == SEQ_RESTART_TABLE ? 0 : row;
    seq.countPending = op == SEQ_GOTO_NEXT_RUN;
    (seq.countPending ? seq.savedCount : seq.count) = table[seq.position].count;
}

// The operations within a table.
template <class Record>
constexpr void SeqCtrl(BasicSeqState<Record>& seq, SeqCtrlOp op, i32 arg = 0) {
    switch (op) {
    case SEQ_ENTER_NEXT_RUN: seq.position = arg - 1; [[fallthrough]];
    case SEQ_END_ENTRY: seq.count = 0; break;
    case SEQ_SET_COUNT: seq.count = arg; break;
    case SEQ_SET_AUX: seq.auxCount = arg; break;
    default: break;
    }
}

// One run. A table that runs out repeats its last row; a sequencer without a table does nothing.
template <class Record>
constexpr void SeqRun(std::type_identity_t<Record>& record, BasicSeqState<Record>& seq) {
    if (seq.table.empty()) return;
    if (seq.countPending) {
        seq.countPending = false;
        seq.count = seq.savedCount;
    }
    while (seq.count == 0 && seq.position + 1 < std::ssize(seq.table)) seq.count = seq.table[++seq.position].count;

    seq.table[seq.position].handler(record);

    if (seq.auxCount > 0) --seq.auxCount;
    if (seq.count > 0) --seq.count;
}

}  // namespace k41::pump
