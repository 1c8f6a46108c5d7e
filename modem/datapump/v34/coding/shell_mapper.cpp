// A group of rings is ranked among the groups of the same sum: first by the sum of its first half, then by the rank
// of its second half, then by the rank of its first. Eight rings split so into fours, and fours into pairs.
#include "modem/datapump/v34/coding/shell_mapper.h"

#include <algorithm>

namespace k41::pump {
namespace {

struct Group {
    int sum;
    u32 rank;
};

// The groups of this sum whose first half sums to less than `first_sum`; `g` counts the halves.
template <class Counts>
u32 groups_before(const Counts& g, int sum, int first_sum) {
    u32 count = 0;
    for (int i = 0; i < first_sum; ++i) count += u32{g[i]} * g[sum - i];
    return count;
}

template <class Counts>
Group join(const Counts& g, Group first, Group second) {
    const int sum = first.sum + second.sum;
    return {sum, groups_before(g, sum, first.sum) + second.rank * g[first.sum] + first.rank};
}

template <class Counts>
std::array<Group, 2> split(const Counts& g, Group whole) {
    int first = 0;
    for (u32 count; whole.rank >= (count = u32{g[first]} * g[whole.sum - first]); ++first) whole.rank -= count;
    return {{{first, whole.rank % g[first]}, {whole.sum - first, whole.rank / g[first]}}};
}

int lowest_first_ring(int pair_sum, int rings) { return std::max(pair_sum - (rings - 1), 0); }

}  // namespace

void build_shell_tables(ShellTables& tables, int rings) {
    tables = {};
    tables.rings = rings;
    for (int p = 0; p <= 2 * (rings - 1); ++p) tables.g2[p] = static_cast<u8>(std::min(p + 1, 2 * rings - 1 - p));
    for (int p = 0; p <= 4 * (rings - 1); ++p) tables.g4[p] = static_cast<u16>(groups_before(tables.g2, p, p + 1));
    for (int p = 1; p < ShellTables::sums; ++p) tables.z8[p] = tables.z8[p - 1] + groups_before(tables.g4, p - 1, p);
}

RingIndexes ShellMapper(u32 shell_index, const ShellTables& tables) {
    const int sum = static_cast<int>(std::ranges::upper_bound(tables.z8, shell_index) - tables.z8.begin()) - 1;
    RingIndexes rings{};
    auto ring = rings.begin();
    for (const Group four : split(tables.g4, {sum, static_cast<u32>(shell_index - tables.z8[sum])})) {
        for (const Group pair : split(tables.g2, four)) {
            const int first = lowest_first_ring(pair.sum, tables.rings) + static_cast<int>(pair.rank);
            *ring++ = static_cast<u8>(first);
            *ring++ = static_cast<u8>(pair.sum - first);
        }
    }
    return rings;
}

u32 _vcpDeShellMapper(const RingIndexes& rings, const ShellTables& tables) {
    const auto pair = [&](int at) {
        const int sum = rings[at] + rings[at + 1];
        return Group{sum, static_cast<u32>(rings[at] - lowest_first_ring(sum, tables.rings))};
    };
    const auto four = [&](int at) { return join(tables.g2, pair(at), pair(at + 2)); };
    const Group eight = join(tables.g4, four(0), four(4));
    return static_cast<u32>(tables.z8[eight.sum] + eight.rank);
}

}  // namespace k41::pump
