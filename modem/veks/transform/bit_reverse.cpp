#include "modem/veks/transform/bit_reverse.h"

namespace veks {
namespace {

// A table of 2^(order - 2) + 1 zeros, then visit(table, l, r) for each middle value l from 1 up and its reverse r.
Owned<i32[]> make_table(int order, auto visit) {
    const int count = (1 << order) / 4;
    Owned<i32[]> table = allocate<i32>(count + 1);
    if (!table) return table;
    zero(table.get(), count + 1);
    for (int value = 1, reverse = 0; value < count; ++value) {
        int carry = count / 2;  // an increment whose carry runs downward
        for (; reverse & carry; carry /= 2) reverse ^= carry;
        reverse |= carry;
        visit(table.get(), value, reverse);
    }
    return table;
}

}  // namespace

Owned<i32[]> veks_createTabBitRev(int order) {
    return make_table(order, [front = 0, back = (1 << order) / 4](i32* table, int value, int reverse) mutable {
        if (value == reverse) table[--back] = 4 * value;
        if (value >= reverse) return;
        table[front++] = 4 * value;
        table[front++] = 4 * reverse;
    });
}

Owned<i32[]> veks_createTabBitRevNorm(int order) {
    return make_table(order, [](i32* table, int value, int reverse) { table[value] = 2 * reverse; });
}

}  // namespace veks

VEKS_BIT_REVERSALS(VEKS_DEFINE_RETURNING)
