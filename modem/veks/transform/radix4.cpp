// Each level joins four transforms into one. In bit-reversed order the second quarter holds the samples whose index
// is 2 modulo 4 and the third those where it is 1, so the butterflies take them crosswise. An odd order has one
// radix-2 stage, after the first 4-point stage; px's split kernel alone leaves it to the end.
#include "modem/veks/transform/radix4.h"

#include "modem/veks/transform/bit_reverse.h"

namespace veks {
namespace {

constexpr int first_level(int order) { return 4 + order % 2; }

// y holds one value of each quarter, and is left with the four outputs.
template <Direction d, class Value>
[[gnu::always_inline]] inline void join_quarters(Value (&y)[4], const Radix4Twiddles<Value>& w) {
    const Value second = y[1];
    y[1] = twiddled<d>(w[0], y[2]);
    y[2] = twiddled<d>(w[1], second);
    y[3] = twiddled<d>(w[2], y[3]);
    butterfly<d>(y);
}

template <Direction d, class Value>
[[gnu::always_inline]] inline void join_quarters(Value (&y)[4]) {
    std::swap(y[1], y[2]);
    butterfly<d>(y);
}

// px's split kernel joins at most four runs of 256 by radix 4, and anything longer by radix 2.
constexpr int longest_px_radix4_run = 256;

// ---- px and m6
// -------------------------------------------------------------------------------------------------------

template <Direction d>
void x87_level(auto data, int len, int run, const Radix4Twiddles<Vek32fc>* rows) {
    const auto extended = parts_as<Extended, Vek32fc>;
    const int stride = len / (4 * run);
    for (auto group = data; group != data + len; group += 4 * run) {
        for (int k = 0; k < run; ++k) {
            const auto x = group + k;
            Complex<Extended> y[] = {extended(x[0]), extended(x[run]), extended(x[2 * run]), extended(x[3 * run])};
            const Radix4Twiddles<Vek32fc>& w = rows[k * stride];
            k == 0 ? join_quarters<d>(y) : join_quarters<d>(y, {extended(w[0]), extended(w[1]), extended(w[2])});
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i) x[i * run] = parts_as<float>(y[i]);
        }
    }
}

template <Direction d, class Data>
void x87_transform(Variant v, Data data, int order, const Radix4Twiddles<Vek32fc>* rows) {
    const int len = 1 << order;
    if (is_split<Data> && v == Variant::px) {
        int run = 1;
        for (; run <= longest_px_radix4_run && 4 * run <= len; run *= 4) x87_level<d>(data, len, run, rows);
        return radix2_passes<d, Extended>(data, len, run, [=](int k) { return rows[k][0]; });
    }
    if (order % 2 == 0) x87_level<d>(data, len, 1, rows);
    for (Data x = data; order % 2 == 1 && x != data + len; x += 8) {
        Vek32fc y[] = {x[0], x[4], x[2], x[6], x[1], x[5], x[3], x[7]};
        small_transform<d, Extended, 8>(y, y, 1);
        for (int i = 0; i < 8; ++i) x[i] = y[i];
    }
    for (int level = first_level(order); level <= order; level += 2) x87_level<d>(data, len, 1 << (level - 2), rows);
}

// ---- a6 and w7
// -------------------------------------------------------------------------------------------------------

// The eighth roots of unity; their constant is one unit in the last place above the nearest.
constexpr float root_half = 0.70710683f;
constexpr Quad TwdTbl_03 = {{1, root_half, 0, -root_half}, {0, -root_half, -1, -root_half}};

// Sixteen values at a time: four 4-point transforms, one in each lane; then, transposed, the next level.
// value(group, i) points to the value for place 4 * group + i.
template <Direction d, bool odd_order>
void first_stage(const auto& value, auto quads, int len, const Radix4Twiddles<Quad>* level_4) {
    const int second_pair = len > 8 ? 2 : 0;  // eight values fill only two lanes
    for (int group = 0; group < len / 4; group += 4) {
        Quad y[4];
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            y[i] = gather(value(group, i), value(group + 1, i), value(group + second_pair, i),
                          value(group + second_pair + 1, i));
        }
        join_quarters<d>(y);
        _MM_TRANSPOSE4_PS(y[0].re, y[1].re, y[2].re, y[3].re);
        _MM_TRANSPOSE4_PS(y[0].im, y[1].im, y[2].im, y[3].im);
        if (odd_order) {
            const Quad low = twiddled<d>(TwdTbl_03, y[1]), high = twiddled<d>(TwdTbl_03, y[3]);
            y[1] = y[0] - low, y[0] = y[0] + low;
            y[3] = y[2] - high, y[2] = y[2] + high;
        } else {
            join_quarters<d>(y, *level_4);
        }
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            if (i < 2 + second_pair) store_quad(quads + 4 * (group + i), y[i]);
        }
    }
}

// The last level stores its results in the signal's own layout.
template <Direction d, bool last>
void packed_level(auto src, auto dst, std::ptrdiff_t len, std::ptrdiff_t run, const Radix4Twiddles<Quad>* twiddles) {
    for (std::ptrdiff_t group = 0; group < len; group += 4 * run) {
        const Radix4Twiddles<Quad>* w = twiddles;
        for (std::ptrdiff_t k = group; k < group + run; k += 4) {
            const auto x = src + k;
            Quad y[] = {load_quad(x), load_quad(x + run), load_quad(x + 2 * run), load_quad(x + 3 * run)};
            join_quarters<d>(y, *w++);
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i)
                last ? store_values(dst + k + i * run, y[i]) : store_quad(dst + k + i * run, y[i]);
        }
    }
}

// Unless `interleave`, the result stays as Quads.
template <Direction d>
void packed_transform(const auto& value, auto quads, auto dst, int order, const Radix4Twiddles<Quad>* twiddles,
                      bool interleave = true) {
    const int len = 1 << order;
    if (order % 2 == 1) {
        first_stage<d, true>(value, quads, len, nullptr);
    } else {
        first_stage<d, false>(value, quads, len, twiddles++);
    }
    if (order <= 4) {
        for (int k = 0; interleave && k < len; k += 4) store_values(dst + k, load_quad(quads + k));
        return;
    }
    int run = order % 2 == 1 ? 8 : 16;
    for (; 4 * run < len; twiddles += run / 4, run *= 4) packed_level<d, false>(quads, quads, len, run, twiddles);
    interleave ? packed_level<d, true>(quads, dst, len, run, twiddles)
               : packed_level<d, false>(quads, dst, len, run, twiddles);
}

}  // namespace

TabTwd_L1_32f veks_createTabTwd_L1_32f(Variant v, int order, const TabTwdBase_32f& base) {
    const int len = 1 << order;
    TabTwd_L1_32f table;
    if (!has_hzb(v)) {
        table.rows = tabulate(len / 4, [&](int k) {
            return Radix4Twiddles<Vek32fc>{base.root(k, order), base.root(2 * k, order), base.root(3 * k, order)};
        });
        return table;
    }
    table.levels = allocate<Radix4Twiddles<Quad>>(len / 12 + 1);  // len / 16 + len / 64 + ...
    Radix4Twiddles<Quad>* entry = table.levels.get();
    for (int level = first_level(order); entry && level <= order; level += 2) {
        for (int k = 0; k < (1 << level) / 4; k += 4) *entry++ = radix4_quads(base, level, k);
    }
    return table;
}

template <Direction d>
void radix4_pass(const Vek32fc* src, Vek32fc* dst, int len, int run, const Radix4Twiddles<Quad>* twiddles) {
    packed_level<d, false>(src, dst, len, run, twiddles);
}

template <Direction d>
void radix2_pass(const Vek32fc* src, Vek32fc* dst, int len, int run, const Quad* twiddles) {
    for (int group = 0; group < len; group += 2 * run) {
        const Quad* w = twiddles;
        for (int k = group; k < group + run; k += 4) {
            Quad y[] = {load_quad(src + k), twiddled<d>(*w++, load_quad(src + run + k))};
            butterfly<d>(y);
            store_quad(dst + k, y[0]);
            store_quad(dst + run + k, y[1]);
        }
    }
}

template <Direction d, class Data>
void veks_cRadix4_32fc(Variant v, Data data, int order, const TabTwd_L1_32f& table, bool interleave) {
    if (!has_hzb(v)) return x87_transform<d>(v, data, order, table.rows.get());
    packed_transform<d>([=](int group, int i) { return data + 4 * group + i; }, data, data, order, table.levels.get(),
                        interleave);
}

template <Direction d, class Data>
void veks_cRadix4Norm_32fc(Source<Data> src, Data dst, int order, const TabTwd_L1_32f& table, const i32* norm_table,
                           Vek32fc* work) {
    const auto value = [=](int group, int i) { return src + reversed_index(norm_table, 1 << order, group, i); };
    if constexpr (!is_split<Data>) work = src == dst ? work : dst;
    packed_transform<d>(value, work, dst, order, table.levels.get());
}

VEKS_BOTH_DIRECTIONS(radix4_pass);
VEKS_BOTH_DIRECTIONS(radix2_pass);
VEKS_BOTH_LAYOUTS(veks_cRadix4_32fc);
VEKS_BOTH_LAYOUTS(veks_cRadix4Norm_32fc);

}  // namespace veks

VEKS_RADIX4_KERNELS(VEKS_DEFINE_ONE)
