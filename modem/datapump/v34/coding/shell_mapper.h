// Shell mapping (9.4 of V.34): the ring indexes of a mapping frame's eight symbols, numbered in order of their sum,
// so that K bits choose among the 2^K combinations of least energy.
#pragma once

#include <array>

#include "modem/common/types.h"

namespace k41::pump {

constexpr int mapping_frame_symbols = 8;
using RingIndexes = std::array<u8, mapping_frame_symbols>;

struct ShellTables {
    static constexpr int max_rings = 18;
    static constexpr int sums = 8 * (max_rings - 1) + 2;

    int rings;                 // M
    std::array<u8, sums> g2;   // combinations of two rings with a given sum
    std::array<u16, sums> g4;  // of four
    std::array<u64, sums> z8;  // combinations of eight rings with a smaller sum
};

void build_shell_tables(ShellTables& tables, int rings);

RingIndexes ShellMapper(u32 shell_index, const ShellTables& tables);
u32 _vcpDeShellMapper(const RingIndexes& rings, const ShellTables& tables);

}  // namespace k41::pump
