// A code is a sign and a magnitude of 3 bits of segment and 4 of step, with some bits inverted for the line.
#include "modem/veks/core/g711.h"

#include <array>

#include "modem/veks/core/scaling.h"

namespace veks {
namespace {

constexpr int positive = 0x80;
constexpr int a_law_inversion = 0x55, mu_law_inversion = 0x7F;
constexpr int mu_law_bias = 0x84;
constexpr float full_scale = 32768;

struct Code {
    bool is_positive;
    int magnitude;

    constexpr Code(bool sign, int segment_and_step) : is_positive(sign), magnitude(segment_and_step) {}
    static constexpr Code of(u8 octet, int inversion) { return {octet >= positive, (octet ^ inversion) & ~positive}; }

    constexpr int segment() const { return magnitude >> 4; }
    constexpr int step() const { return magnitude & 0xF; }
    constexpr u8 octet(int inversion) const { return (is_positive ? positive : 0) | (magnitude ^ inversion); }
    constexpr i16 with_sign(int level) const { return static_cast<i16>(is_positive ? level : -level); }
};

template <class T>
constexpr std::array<T, 256> for_every_code(int inversion, auto rule) {
    std::array<T, 256> table{};
    for (int octet = 0; octet < 256; ++octet) table[octet] = rule(Code::of(static_cast<u8>(octet), inversion));
    return table;
}

constexpr auto _a2l = for_every_code<i16>(a_law_inversion, [](Code code) {
    const int mid_step = (code.step() << 4) + 8;
    return code.with_sign(code.segment() == 0 ? mid_step : (mid_step + 0x100) << (code.segment() - 1));
});

constexpr auto _u2l = for_every_code<i16>(mu_law_inversion, [](Code code) {
    return code.with_sign((((code.step() << 3) + mu_law_bias) << code.segment()) - mu_law_bias);
});

// The conversions between the laws (G.711 tables 3 and 4), as runs of magnitudes: from `first` on, the other law's
// magnitude starts at `becomes` and moves `half_steps` / 2 for each step.
struct Run {
    int first, becomes, half_steps;
};

constexpr Run a_to_mu_runs[] = {{0, 1, 4},   {8, 16, 2},  {24, 32, 1}, {32, 36, 2}, {44, 48, 1},
                                {48, 50, 2}, {62, 64, 1}, {64, 65, 2}, {80, 80, 2}};
constexpr Run mu_to_a_runs[] = {{0, 0, 1},   {16, 8, 2},  {32, 24, 4}, {36, 32, 2},
                                {48, 45, 4}, {50, 48, 2}, {64, 63, 2}, {81, 81, 2}};

constexpr Code transcoded(Code code, const auto& runs) {
    Run run = runs[0];
    for (const Run& next : runs) {
        if (next.first <= code.magnitude) run = next;
    }
    return {code.is_positive, run.becomes + (code.magnitude - run.first) * run.half_steps / 2};
}

constexpr auto _a2u = for_every_code<u8>(
    a_law_inversion, [](Code code) { return transcoded(code, a_to_mu_runs).octet(mu_law_inversion); });
constexpr auto _u2a = for_every_code<u8>(
    mu_law_inversion, [](Code code) { return transcoded(code, mu_to_a_runs).octet(a_law_inversion); });

// Negative samples are complemented, not negated, as in the ITU-T G.191 tools.
unsigned magnitude_of(i16 sample) { return sample < 0 ? ~sample : sample; }

u8 to_a_law(i16 sample) {
    const unsigned level = magnitude_of(sample) >> 3;
    const int segment = std::bit_width(level >> 5);
    const int step = (level >> std::max(segment, 1)) & 0xF;
    return Code(sample >= 0, segment << 4 | step).octet(a_law_inversion);
}

u8 mu_law_code(i16 sample, bool is_positive) {
    const unsigned level = std::min((magnitude_of(sample) + mu_law_bias) >> 2, 0x1FFFu);
    const int segment = std::bit_width(level >> 6);
    const int step = (level >> (segment + 1)) & 0xF;
    return Code(is_positive, segment << 4 | step).octet(mu_law_inversion);
}

i16 to_sample(float x) { return round_away<i16>(Variant::px, Extended{x} * full_scale); }

u8 to_mu_law(i16 sample) { return mu_law_code(sample, sample >= 0); }
i16 from_a_law(u8 code) { return _a2l[code]; }
i16 from_mu_law(u8 code) { return _u2l[code]; }
u8 a_law_to_mu_law(u8 code) { return _a2u[code]; }
u8 mu_law_to_a_law(u8 code) { return _u2a[code]; }
float a_law_to_float(u8 code) { return _a2l[code] / full_scale; }
float mu_law_to_float(u8 code) { return _u2l[code] / full_scale; }
u8 float_to_a_law(float x) { return to_a_law(to_sample(x)); }

// Mu-law has a negative zero, so here the sign is the float's own.
u8 float_to_mu_law(float x) { return mu_law_code(to_sample(x), x >= 0); }

template <auto rule, class From, class To>
[[gnu::noinline]] Status translate(const From* src, To* dst, int len) {
    VEKS_TRY(check(len, src, dst));
    for (int i = 0; i < len; ++i) store(dst + i, rule(load(src + i)));
    return Status::ok;
}

}  // namespace
}  // namespace veks

VEKS_G711(VEKS_DEFINE)
