// Routines as data. A family's list in the library gives every routine's name, types and parameter names, and from
// these any of them can be called on plain numbers. So a sweep covers whatever the list holds, now or later.
#pragma once

#include <cstring>
#include <optional>
#include <span>

#include "tests/veks/support.h"

// const Routines all = {VEKS_ABS(ROUTINE_ROW)};
#define ROUTINE_ROW(...) VEKS_EACH_VARIANT(VARIANT_ROW, VekStatusCode, __VA_ARGS__)
#define VARIANT_ROW(variant, Result, name, parameters, ...) \
    test::row(test::variant, #name, TEXT_OF(parameters), variant##_##name),
#define TEXT_OF(...) #__VA_ARGS__

// The same for a kernel list, whose rows begin with the first variant that has the kernel.
#define KERNEL_ROW(first, ...) VEKS_FROM_##first(VARIANT_ROW, __VA_ARGS__)
#define KERNEL_ROW_FORM(...)

namespace test {

// An element type, or the type of an option.
struct Type {
    int size;
    bool complex, floating;
    int digits;
    Real lowest, highest;
    Number (*read)(const void*);
    void (*write)(void*, Number);

    Real epsilon() const { return std::ldexp(1.0L, 1 - digits); }
    Number limited(Number z) const;
    Number rounded(Number z) const;  // to the nearest element: ties to even, integers saturated
};

template <class T, class Part = veks::Part<T>, class Limits = std::numeric_limits<Part>>
constexpr Type type_of = {
    sizeof(T),
    veks::ComplexElement<T>,
    !Limits::is_integer,
    Limits::digits,
    Limits::lowest(),
    Limits::max(),
    [](const void* from) { return number(veks::load(static_cast<const T*>(from))); },
    [](void* to, Number z) {
        const Part parts[] = {static_cast<Part>(z.real()), static_cast<Part>(z.imag())};
        std::memcpy(to, parts, sizeof(T));
    },
};

struct Parameter {
    const Type* type;
    bool is_pointer, is_const;
};

// A kernel that returns int reports what it met (a zero divisor, a negative root) by returning nonzero; invoke() gives
// that as the status `reported`, which the Routine turns into its family's warning.
struct Signature {
    std::span<const Parameter> parameters;
    Status (*invoke)(void (*function)(), void* const* arguments);
};

constexpr auto reported = static_cast<Status>(1);

template <class Result, class... P>
struct SignatureOf {
    template <class T, class Element = std::remove_const_t<std::remove_pointer_t<T>>>
    static constexpr Parameter parameter = {&type_of<std::conditional_t<std::is_enum_v<T>, int, Element>>,
                                            std::is_pointer_v<T>, std::is_const_v<std::remove_pointer_t<T>>};
    static constexpr Parameter parameters[] = {parameter<P>...};

    template <class T>
    static T argument(void* place) {
        if constexpr (std::is_pointer_v<T>)
            return static_cast<T>(place);
        else
            return veks::load(static_cast<T*>(place));
    }

    static Status invoke(void (*erased)(), void* const* arguments) {
        return [&]<std::size_t... i>(std::index_sequence<i...>) {
            const auto function = reinterpret_cast<Result (*)(P...)>(erased);
            if constexpr (std::is_void_v<Result>)
                return function(argument<P>(arguments[i])...), Status::ok;
            else if constexpr (std::same_as<Result, int>)
                return function(argument<P>(arguments[i])...) ? reported : Status::ok;
            else
                return function(argument<P>(arguments[i])...);
        }
        (std::index_sequence_for<P...>{});
    }

    static constexpr Signature value = {parameters, invoke};
};

struct Row {
    Variant variant;
    const char *name, *parameter_list;
    const Signature* signature;
    void (*function)();
};

template <class Result, class... P>
[[gnu::noinline]] Row row(Variant v, const char* name, const char* parameter_list, Result (*function)(P...)) {
    return {v, name, parameter_list, &SignatureOf<Result, P...>::value, reinterpret_cast<void (*)()>(function)};
}

// The first operand is the constant, or else the first vector; the second is the last vector. A constant is one number.
struct Arguments {
    Numbers first, second;
    int sf = 0;
    Real option = 0;             // mode, hint or alpha
    u64 alignment_seed = 0;      // 0 aligns every array
    std::optional<int> len{};    // if not that of the second operand
    std::string null_pointer{};  // the parameter to pass as null
};

struct Outcome {
    Status status;
    Numbers output;
    int index;
    bool wrote;
};

class Routine {
public:
    Routine(const Row& row);

    // Also checks that nothing beside the output, and no floating-point control bit, has changed.
    Outcome operator()(const Arguments& arguments) const;

    bool has(std::string_view parameter) const { return std::ranges::count(names_, parameter); }
    bool is(std::string_view part_of_name) const { return name.find(part_of_name) != name.npos; }
    std::vector<std::string> pointers() const;

    Variant variant;
    std::string name;       // "SubCRev_16s_ISfs"
    std::string operation;  // "SubCRev"
    const Type *first = nullptr, *second = nullptr, *output = nullptr;

private:
    Row row_;
    std::vector<std::string> names_;
    int first_at_ = -1, second_at_ = -1, output_at_ = -1;
};

class Routines {
public:
    Routines(std::initializer_list<Row> rows);

    const Routine& find(Variant v, std::string_view name) const;

    // Visits those of one variant, with the name in any failure's trace.
    void each(Variant v, const std::function<void(const Routine&)>& visit) const;

private:
    std::vector<Routine> all_;
};

// ---- Sweeps ----

// Extremes, values of every magnitude, and values with few bits, which make ties. Floats are finite and moderate.
Numbers operands(const Type& type, int len, Random& random);

// -40 .. 70 and the extremes; for a routine that takes none, zeros.
std::vector<int> scale_factors(const Routine& routine);

struct Expected {
    Number value;
    Real tolerance = 0;
    Status status = Status::ok;
};

using ElementOracle = std::function<Expected(const Routine&, Number first, Number second, const Arguments&)>;

// Compares one call element by element.
void check_elements(const Routine& routine, const Arguments& arguments, const ElementOracle& oracle);

// Calls an element-wise routine at each scale factor, with random operands, lengths and alignments.
void sweep(const Routine& routine, const ElementOracle& oracle, Random& random, const std::vector<int>& factors);
void sweep(const Routines& routines, Variant v, const ElementOracle& oracle);

// Null pointers and lengths below 1 are refused, pointers first unless the routine is one of `length_first`.
void check_refusals(const Routines& routines, Variant v, const std::function<bool(const Routine&)>& length_first = {});

// A worked example: the operands fill a vector, long enough for a head, blocks and a tail.
struct Example {
    const char* routine;
    Number first, second;
    int sf;
    Numbers results;  // for px, m6, a6, w7; or one for all
    Real option = 0;
};

void check_examples(const Routines& routines, Variant v, const std::vector<Example>& examples);

}  // namespace test
