// The entry points. Each is a stub that jumps through its slot, and start-up fills all the slots from one column of
// the address book. One list makes the slots, the stubs and the book.
#include "modem/veks/core/dispatch.h"

#include <array>
#include <tuple>

#include "modem/veks/variants.h"
#include "modem/veks/veks.h"

// clang-format off
#define VEKS_PARAMETERS_0(name)
#define VEKS_PARAMETERS_1(name) Parameter<decltype(name), 0> a
#define VEKS_PARAMETERS_2(name) VEKS_PARAMETERS_1(name), Parameter<decltype(name), 1> b
#define VEKS_PARAMETERS_3(name) VEKS_PARAMETERS_2(name), Parameter<decltype(name), 2> c
#define VEKS_PARAMETERS_4(name) VEKS_PARAMETERS_3(name), Parameter<decltype(name), 3> d
#define VEKS_PARAMETERS_5(name) VEKS_PARAMETERS_4(name), Parameter<decltype(name), 4> e
#define VEKS_PARAMETERS_6(name) VEKS_PARAMETERS_5(name), Parameter<decltype(name), 5> f
#define VEKS_PARAMETERS_7(name) VEKS_PARAMETERS_6(name), Parameter<decltype(name), 6> g
#define VEKS_PARAMETERS_8(name) VEKS_PARAMETERS_7(name), Parameter<decltype(name), 7> h

#define VEKS_ARGUMENTS_0
#define VEKS_ARGUMENTS_1 a
#define VEKS_ARGUMENTS_2 a, b
#define VEKS_ARGUMENTS_3 a, b, c
#define VEKS_ARGUMENTS_4 a, b, c, d
#define VEKS_ARGUMENTS_5 a, b, c, d, e
#define VEKS_ARGUMENTS_6 a, b, c, d, e, f
#define VEKS_ARGUMENTS_7 a, b, c, d, e, f, g
#define VEKS_ARGUMENTS_8 a, b, c, d, e, f, g, h
// clang-format on

namespace {

template <class Result, class... Parameters>
std::tuple<Parameters...> parameters_of(Result (*)(Parameters...));
template <class Result, class... Parameters>
Result result_of(Result (*)(Parameters...));

template <class Function, int index>
using Parameter = std::tuple_element_t<index, decltype(parameters_of(std::declval<Function*>()))>;

#define VEKS_SLOT(name, count) constinit decltype(&name) d##name = px_##name;
VEKS_ENTRIES(VEKS_SLOT)

constexpr int column_count = k41::raw(VekLibIndex::reserved) + 1;

// A row of the address book. Slots differ in type, so a row is the function that fills its slot from a column.
using AddressBookEntry = bool (*)(VekLibIndex column);

template <auto& slot, auto... routines>
bool fill_slot(VekLibIndex column) {
    constexpr std::array<std::remove_reference_t<decltype(slot)>, column_count> row{routines...};
    const auto routine = row[k41::raw(column)];
    if (routine) slot = routine;
    return routine != nullptr;
}

#define VEKS_ROW(name, count) fill_slot<d##name, px_##name, m6_##name, a6_##name, w7_##name>,
constexpr AddressBookEntry AddressBook[] = {VEKS_ENTRIES(VEKS_ROW)};

constexpr int sFuncCount = std::size(AddressBook);
static_assert(sFuncCount == 115);

constinit VekLibIndex s_curLib = VekLibIndex::px;

bool is_column(VekLibIndex lib) { return lib >= VekLibIndex::px && lib <= VekLibIndex::reserved; }

}  // namespace

#define VEKS_STUB(name, count) \
    decltype(result_of(name)) name(VEKS_PARAMETERS_##count(px_##name)) { return d##name(VEKS_ARGUMENTS_##count); }
VEKS_ENTRIES(VEKS_STUB)

bool SetLib(VekLibIndex lib) {
    if (!is_column(lib)) return false;
    for (const AddressBookEntry fill : AddressBook) {
        if (!fill(lib)) return false;
    }
    return true;
}

VekLibIndex GetLib() { return s_curLib; }

VekLibIndex GetProcessorId() {
    switch (vekCoreGetCpuType()) {
    case VekCpuTypeCode::family6_pqd: return VekLibIndex::m6;
    case VekCpuTypeCode::family6_hzb: return VekLibIndex::a6;
    case VekCpuTypeCode::family15_hzb2:
    case VekCpuTypeCode::family15_multi_threading: return VekLibIndex::w7;
    case VekCpuTypeCode::family15_hzb3: return VekLibIndex::reserved;
    default: return VekLibIndex::px;
    }
}

// A processor that can run one variant can run all the earlier ones.
bool InitStaticUseCPU(VekLibIndex preferred) {
    if (!is_column(preferred)) return false;
    for (int column = k41::raw(preferred); column >= 0; --column) {
        if (!SetLib(VekLibIndex{column})) continue;
        s_curLib = VekLibIndex{column};
        return true;
    }
    return false;
}

bool InitStatic() { return InitStaticUseCPU(GetProcessorId()); }
bool qawInitVEK() { return InitStatic(); }
