/*
 * Calls routines of differing signatures through one interface and checks what they return and
 * what they leave behind. A Routine works out from its row which parameters are operands, output
 * or options; calling it lays each one out in a buffer of its own, invokes the function and hands
 * back an Outcome. The sweeps draw random operands and compare each element with an oracle, while
 * the refusal and example checks pass fixed arguments down the same path. A random generator is
 * threaded through the sweeps, so the order of draws decides the inputs.
 */
#include "tests/veks/routine.h"

#include <numeric>
#include <sstream>

namespace test {
namespace {

// Fills bytes that have been given no value, so a buffer that was never written can be told from
// one that was.
constexpr u8 untouched = 0xA5;
// Serves both as the range of start offsets and as the size of an output's rear margin.
constexpr int boundary = 16;

// An input ends with its allocation, for the address sanitizer to watch; an output has a margin that must not change.
struct Array {
    Array(const Type& element, const Numbers& values, int count, int start, int margin)
        : type(element), len(count), offset(start), bytes(start + count * element.size + margin, untouched) {
        // values may be empty, as for a pure output, but must not be longer than count.
        for (std::size_t i = 0; i < values.size(); ++i) type.write(data() + i * type.size, values[i]);
        // Taken after the values are in, so that later comparisons show only what the routine
        // changed.
        before = bytes;
    }

    u8* data() { return bytes.data() + offset; }

    Numbers values() {
        Numbers result(len);
        for (int i = 0; i < len; ++i) result[i] = type.read(data() + i * type.size);
        return result;
    }

    bool margins_intact() const {
        const int end = offset + len * type.size;
        return std::equal(bytes.begin(), bytes.begin() + offset, before.begin()) &&
               std::equal(bytes.begin() + end, bytes.end(), before.begin() + end);
    }

    const Type& type;
    int len, offset;
    std::vector<u8> bytes, before;
};

// The x87 and HZB control words, and which x87 registers are in use: between calls none is, and a packed-register
// kernel that failed to empty its state would leave all eight in use, so that x87 arithmetic after it gave NaN.
std::tuple<u32, u32, u32> control_state() {
    // Ordinary arithmetic sets these sticky flags, so they are left out of the comparison.
    constexpr u32 exception_flags = 0x3F;
    constexpr int tags_at = 4;  // in the saved image, one bit per register
    u16 x87 = 0;
    asm volatile("fnstcw %0" : "=m"(x87));
    // fxsave needs 512 bytes aligned to 16.
    alignas(16) u8 image[512];
    asm volatile("fxsave %0" : "=m"(image));
    return {x87, __builtin_ia32_stmxcsr() & ~exception_flags, image[tags_at]};
}

// One random number supplies the kind, place, small value and sign from separate bits. The number
// 6683 gives kind 3, place 3, small 5 and a minus sign, hence -5 * 2^3 = -40 for a signed 16-bit
// type. A result may lie outside the type's range; operands() limits it.
Real operand(const Type& type, Random& random) {
    const u64 dice = random();
    const int kind = dice % 8, place = dice / 8 % 64 % (type.digits + 1), small = dice / 512 % 8;
    const int sign = type.lowest < 0 && dice / 4096 % 2 ? -1 : 1;
    const Real fraction = random() * 0x1p-64L;
    // sign * small is an integer product, so a zero from this branch is never -0.
    if (type.floating) return kind < 2 ? sign * small * 0.5L : sign * fraction * (u64{1} << dice / 8 % 40) * 0x1p-20L;
    // small / 6 is 0 or 1, so these two kinds give an extreme or its neighbour.
    if (kind == 0) return type.lowest + small / 6;
    if (kind == 1) return type.highest - small / 6;
    if (kind == 2) return sign * small;
    return sign * (kind == 3 ? small | 1 : fraction) * (u64{1} << place);
}

}  // namespace

Number Type::limited(Number z) const {
    return each_part(z, [this](Real x) { return std::clamp(x, lowest, highest); });
}

Number Type::rounded(Number z) const {
    if (!floating) return limited(each_part(z, [](Real x) { return std::rint(x) + 0.0L; }));  // never -0
    // A floating value is rounded by storing it as the type and reading it back; place is only
    // room for the largest element.
    std::complex<double> place;
    write(&place, z);
    return read(&place);
}

namespace {

// "Sqrt_64s" from veksSqrt_64s, ownveksSqrt_64s or ownsSqrt_64s.
std::string unprefixed(std::string_view name) {
    for (const std::string_view prefix : {"ownveks", "owns", "veks"}) {
        if (name.starts_with(prefix)) return std::string(name.substr(prefix.size()));
    }
    return std::string(name);
}

}  // namespace

// Splits the parameter list at its commas and keeps the last word of each piece, so " const
// Vek16sc* src)" becomes "src". The names must match the signature's parameters in number and
// order, because both are indexed together below.
Routine::Routine(const Row& row) : variant(row.variant), name(unprefixed(row.name)), row_(row) {
    operation = name.substr(0, name.find('_'));
    std::istringstream list(row.parameter_list);
    for (std::string declaration; std::getline(list, declaration, ',');) {
        declaration.erase(declaration.find_last_not_of(" )") + 1);
        names_.push_back(declaration.substr(declaration.find_last_of(" *") + 1));
    }
    const auto parameters = row.signature->parameters;
    for (int i = 0; i < std::ssize(names_); ++i) {
        const bool is_source = parameters[i].is_const || names_[i] == "src_dst";
        // A parameter called val is the first operand wherever it stands; otherwise that is the
        // first source. The second operand is the last source, so with one source both are the
        // same parameter. src_dst counts as a source and as the output.
        if (names_[i] == "val" || (is_source && first_at_ < 0)) first_at_ = i;
        if (is_source) second_at_ = i;
        if (parameters[i].is_pointer && !parameters[i].is_const && names_[i] != "index") output_at_ = i;
    }
    output = parameters[output_at_].type;
    // A routine without sources, such as one that only fills, draws its operands in the output's
    // type.
    first = first_at_ < 0 ? output : parameters[first_at_].type;
    second = second_at_ < 0 ? output : parameters[second_at_].type;
}

std::vector<std::string> Routine::pointers() const {
    std::vector<std::string> result;
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (row_.signature->parameters[i].is_pointer && names_[i] != "index") result.push_back(names_[i]);
    }
    return result;
}

Outcome Routine::operator()(const Arguments& given) const {
    const int len = given.second.size();
    std::vector<Array> arrays;
    std::vector<void*> places;
    arrays.reserve(names_.size());
    u64 seed = given.alignment_seed;
    // Each parameter takes its own byte of the seed for its offset.
    for (int i = 0; i < std::ssize(names_); ++i, seed >>= 8) {
        const auto [type, is_pointer, is_const] = row_.signature->parameters[i];
        const std::string& parameter = names_[i];
        const auto option = [&]() -> Real {
            // given.len can differ from the true number of elements, which lets a bad length be
            // passed with sound buffers.
            if (parameter == "len") return given.len.value_or(len);
            // n is given the negated scale factor, and a parameter of no known name gets option.
            return parameter == "sf" ? given.sf : parameter == "n" ? -given.sf : given.option;
        };
        const Numbers other = is_pointer ? Numbers{} : Numbers{option()};
        // The second operand is tested first, so a routine with one source reads given.second.
        const Numbers& values = i == second_at_ ? given.second : i == first_at_ ? given.first : other;
        const bool is_vector = is_const || parameter.ends_with("dst");
        // About a quarter of the vectors start at any byte; the others start at a multiple of the
        // element size. With 4-byte elements, a seed byte of 0x0B gives offset 11 and 0x1B gives
        // 8.
        const bool is_odd = is_vector && seed / boundary % 4 == 0;
        const int offset = seed % boundary / (is_odd ? 1 : type->size) * (is_odd ? 1 : type->size);
        arrays.emplace_back(*type, values, is_vector ? len : 1, offset, is_pointer && !is_const ? boundary : 0);
        // The buffer is built even when null is passed, so that the positions in arrays still
        // match the parameters.
        places.push_back(parameter == given.null_pointer ? nullptr : arrays.back().data());
    }

    const auto control = control_state();
    Status status = row_.signature->invoke(row_.function, places.data());
    // This status alone does not say which warning is meant, so the operation decides.
    if (status == reported) status = operation == "Sqrt" ? Status::negative_root : Status::zero_divisor;
    EXPECT_EQ(control_state(), control);

    Array& result = arrays[output_at_];
    EXPECT_TRUE(result.margins_intact());
    // Parameters ahead of the output must come back unchanged, byte for byte.
    for (int i = 0; i < std::ssize(names_); ++i) EXPECT_TRUE(i >= output_at_ || arrays[i].bytes == arrays[i].before);
    // Relies on index being the last parameter.
    const int index = has("index") ? static_cast<int>(arrays.back().values()[0].real()) : -1;
    // The final flag compares bytes, so an output overwritten with its own contents counts as not
    // written.
    return {status, result.values(), index, result.bytes != result.before};
}

Routines::Routines(std::initializer_list<Row> rows) : all_(rows.begin(), rows.end()) {}

const Routine& Routines::find(Variant v, std::string_view name) const {
    const auto found = std::ranges::find_if(all_, [&](const Routine& r) { return r.variant == v && r.name == name; });
    // If nothing matches, the position equals the size and at() throws.
    return all_.at(found - all_.begin());
}

void Routines::each(Variant v, const std::function<void(const Routine&)>& visit) const {
    for (const Routine& routine : all_) {
        if (routine.variant != v) continue;
        SCOPED_TRACE(routine.name);
        visit(routine);
    }
}

Numbers operands(const Type& type, int len, Random& random) {
    Numbers result(len);
    // The braces fix the order of the draws, real part first; a real type takes only one.
    for (Number& z : result) z = type.rounded({operand(type, random), type.complex ? operand(type, random) : 0});
    return result;
}

std::vector<int> scale_factors(const Routine& routine) {
    // Without a scale factor there is nothing to vary, so the routine simply runs 24 times at 0.
    if (!routine.has("sf")) return std::vector<int>(24);
    std::vector<int> factors(111);
    // Covers -40 to 70. The entries added next repeat the common factors and reach the ends of
    // int.
    std::iota(factors.begin(), factors.end(), -40);
    factors.insert(factors.end(), {0, 0, 0, 0, 1, 1, 1, -1000, 1000, INT_MIN, INT_MAX});
    return factors;
}

// first must not be empty; when it holds one element, that element is paired with each of second.
void check_elements(const Routine& routine, const Arguments& given, const ElementOracle& oracle) {
    const Outcome outcome = routine(given);
    Status status = Status::ok;
    for (std::size_t i = 0; i < given.second.size(); ++i) {
        const Number first = given.first[i % given.first.size()], second = given.second[i];
        const Expected expected = oracle(routine, first, second, given);
        if (expected.status != Status::ok) status = expected.status;
        // An error, unlike a warning, refuses the whole call, so no output is compared and the
        // last check demands that none was written.
        if (status < Status::ok) break;
        if (distance(outcome.output[i], expected.value) <= expected.tolerance) continue;
        FAIL() << std::setprecision(20) << first << " and " << second << " at sf " << given.sf << ", element " << i
               << " of " << given.second.size() << ": " << outcome.output[i] << ", not " << expected.value;
    }
    ASSERT_EQ(outcome.status, status);
    ASSERT_FALSE(status < Status::ok && outcome.wrote);
}

void sweep(const Routine& routine, const ElementOracle& oracle, Random& random, const std::vector<int>& factors) {
    constexpr int longest = 80;  // past every threshold by a block
    const auto failures = [] {
        return testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    };
    // A failed assertion leaves only check_elements, so the count of recorded results tells this
    // loop to stop at the first bad factor.
    const int earlier_failures = failures();
    for (const int sf : factors) {
        const int len = 1 + random() % longest;
        Arguments given{operands(*routine.first, routine.has("val") ? 1 : len, random),
                        operands(*routine.second, len, random), sf, Real(random() % 2), random()};
        check_elements(routine, given, oracle);
        if (failures() != earlier_failures) return;
    }
}

void sweep(const Routines& routines, Variant v, const ElementOracle& oracle) {
    // Seeding by variant gives each sweep the same operands on every run.
    Random random(k41::raw(v));
    routines.each(v, [&](const Routine& routine) { sweep(routine, oracle, random, scale_factors(routine)); });
}

void check_refusals(const Routines& routines, Variant v, const std::function<bool(const Routine&)>& length_first) {
    constexpr int valid_len = 4;
    routines.each(v, [&](const Routine& routine) {
        const auto expect = [&](int len, const std::string& null_pointer, Status status) {
            const Outcome outcome = routine(
                {Numbers(routine.has("val") ? 1 : valid_len, 3), Numbers(valid_len, 5), 0, 0, 0, len, null_pointer});
            EXPECT_EQ(outcome.status, status) << "length " << len << ", null " << null_pointer;
            EXPECT_FALSE(outcome.wrote);
        };
        expect(0, "", Status::bad_size);
        expect(-1, "", Status::bad_size);
        for (const std::string& pointer : routine.pointers()) {
            expect(valid_len, pointer, Status::null_pointer);
            // With two faults at once, the outcome shows which check comes first; with no
            // length_first given, that is the pointer check.
            expect(INT_MIN, pointer, length_first && length_first(routine) ? Status::bad_size : Status::null_pointer);
        }
    });
}

void check_examples(const Routines& routines, Variant v, const std::vector<Example>& examples) {
    constexpr int len = 52;
    for (const Example& example : examples) {
        SCOPED_TRACE(example.routine);
        const Routine& routine = routines.find(v, example.routine);
        // A single result serves all variants, while a longer list is indexed by the variant's
        // number.
        const Number result = example.results[k41::raw(v) % example.results.size()];
        // Each seed byte is 0x18, which gives the first five parameters a start offset of 8
        // wherever the element size divides 8.
        const Outcome outcome = routine({Numbers(routine.has("val") ? 1 : len, example.first),
                                         Numbers(len, example.second), example.sf, example.option, 0x1818181818});
        // All 52 elements have the same operands and must match exactly, whichever part of a
        // kernel handles them.
        EXPECT_EQ(distance(outcome.output, Numbers(len, result)), 0)
            << std::setprecision(20) << example.second << " gave " << outcome.output[0] << ", not " << result;
    }
}

}  // namespace test
