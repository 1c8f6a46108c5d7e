// From the fax receiver's equalised points to bits in the framer.
#include "modem/common/const_math.h"
#include "modem/datapump/shell/context.h"

namespace k41::pump::fax {
namespace {

constexpr int trace_back_delay = 32;

// A hold armed below 0 forgives a training check a few errors: once that many symbols of its zeros have come, the next
// fifty that are not zeros are made so. The configuration leaves it at 0, since a burst may be page data as well as
// the check, and then every bit passes as it was decided.
u32 CheckZeroFill(i16& hold, u32 bits) {
    constexpr i16 forgiven_symbols = 50;
    if (hold == 0) return bits;  // first, since the bits are random: a test of them would often be guessed wrong
    if (bits == 0 && hold < 0 && ++hold == 0) hold = forgiven_symbols;
    if (bits == 0 || hold <= 0) return bits;
    --hold;
    return 0;
}

// V.27ter's points at 4800 bit/s as the receiver expects them: all on one circle, where the transmitter's diagonal
// points lie a little outside it.
constexpr std::array<Iq, 8> RefTbl4800 = [] {
    constexpr double radius = 42 * receive_scale;
    std::array<Iq, 8> points;
    for (int k = 0; k < 8; ++k) {
        const double angle = cmath::pi / 4 * k;
        points[k] = {static_cast<i32>(cmath::round(radius * cmath::cos(angle))),
                     static_cast<i32>(cmath::round(radius * cmath::sin(angle)))};
    }
    return points;
}();
// Its diagonal points are as long as each other, and so are those on the axes.
static_assert([] {
    for (int k = 0; k < 8; ++k)
        if (rough_length(RefTbl4800[k]) != rough_length(RefTbl4800[k % 2])) return false;
    return true;
}());

// V.29 at 9600 and 7200 bit/s decides by regions of |x| and |y| whose edges are straight lines between the points; the
// table gives the point by quadrant (1 for x < 0, 2 for y < 0) and region, which at 7200 bit/s is half the index.
constexpr u8 DetV29Tbl[] = {2, 6, 14, 10, 0, 8, 0, 8, 1, 9, 1, 9, 4, 4, 12, 12, 3, 7, 15, 11, 5, 5, 13, 13};

enum V29Region : u8 { inner = 0, on_x = 4, outer_on_x = 8, on_y = 12, diagonal = 16, outer_on_y = 20 };

// Every edge is tested and the region is picked from the answers by masks, without jumps: the points are random, so
// that a guess at each edge would often be wrong.
constexpr V29Region pick(bool first, V29Region a, V29Region b) {
    return static_cast<V29Region>(b ^ ((a ^ b) & -static_cast<int>(first)));
}

// x and y are magnitudes, never negative, so that halving them is a shift.
constexpr V29Region RxV29_96_region(i32 x, i32 y) {
    const V29Region near_y_axis = pick(y > 3584, outer_on_y, pick((x >> 1) + 1568 < y, on_y, inner));
    const V29Region middle = pick(y > 1344, pick(3584 - x < y, diagonal, inner), pick(2 * x - 3136 < y, inner, on_x));
    const V29Region far = pick(3 * y < 2 * x - 3136, outer_on_x, diagonal);
    const V29Region beyond_near = pick((3 * x >> 1) + 1568 < y, outer_on_y, pick(x <= 3584, middle, far));
    return pick(x <= 1344, near_y_axis, beyond_near);
}

constexpr V29Region RxV29_72_region(i32 x, i32 y) {
    if (5632 - x < y) return x < y ? on_y : on_x;
    return (x >> 1) + 2464 < y ? on_y : (y >> 1) + 2464 < x ? on_x : inner;
}

// The magnitudes of the equaliser's points stay far below the largest 32-bit value, so that three times one fits.
template <bool amplitude_bit>
int v29_region_point(Iq received) {
    const int quadrant = (received.i < 0) | (received.q < 0) << 1;
    const i32 x = std::abs(received.i), y = std::abs(received.q);
    if constexpr (amplitude_bit) return DetV29Tbl[quadrant + RxV29_96_region(x, y)];
    return DetV29Tbl[quadrant + RxV29_72_region(x, y)] / 2;
}

// V.29's points at 4800 bit/s lie on the axes, counter-clockwise from the positive x axis: the nearest lies on the axis
// nearer the point, in one of the two that its quadrant's search by distance would weigh, the quadrant's own and the
// next; on a tie, as there, the one of lower index. The quadrant's own is on the x axis in the even quadrants and on
// the y axis in the odd ones, and the next after the last is the first.
int v29_axis_point(Iq received) {
    const int quadrant = quadrant_of(received);
    const i32 x = std::abs(received.i), y = std::abs(received.q);
    const int next = quadrant & 1 ? (x > y) | (quadrant >> 1 & (x == y)) : int{y > x};
    return (quadrant + next) & 3;
}

}  // namespace

int v29_point(const Scheme& scheme, Iq received) {
    switch (scheme.bits_per_symbol) {
    case 2: return v29_axis_point(received);
    case 3: return v29_region_point<false>(received);
    default: return v29_region_point<true>(received);
    }
}

// V.27ter's points are evenly spaced in phase, so the receiver decides by the sector that the point's phase falls in:
// by the quadrant, and within it by comparing the coordinates, along the sectors' edges at 22.5 and 67.5 degrees
// (4800 bit/s) or 45 degrees (2400 bit/s). The tables give the point by quadrant (1 for x < 0, 2 for y < 0) and
// sector: near the x axis, between, near the y axis. A point is as likely in one as in another, so the sector is
// counted from the comparisons instead of chosen by jumps.
namespace {

constexpr u8 DetV27_48Tbl[] = {0, 4, 0, 4, 1, 3, 7, 5, 2, 2, 6, 6};
constexpr u8 DetV27_24Tbl[] = {0, 2, 0, 2, 1, 1, 3, 3};

// The quadrant and the sector, as the tables take them.
template <int bits_per_symbol>
int v27_place(Iq received) {
    constexpr i32 tan_22_5 = 13572;  // Q15, a little under
    const int quadrant = (received.i < 0) | (received.q < 0) << 1;
    const i32 x = std::abs(received.i), y = std::abs(received.q);
    if constexpr (bits_per_symbol == 2) return quadrant + 4 * (y >= x);
    // Near one axis, the point is far from the other: at most one of the two holds.
    return quadrant + 4 - 4 * (y < (x * tan_22_5 >> 15)) + 4 * (x < (y * tan_22_5 >> 15));
}

// What the loops take from a decided point: the point, the inverse of its length, and its direction, eight times a
// unit vector along it, which needs that inverse. All are tabled, so that after the decision one table read gives
// them, where the point, then its direction, took two steps, and for V.29 at 9600 bit/s the inverse a few more.
struct Decided {
    int index;
    Iq ideal;
    Iq direction;
    i32 inverse;
};

constexpr Decided decided_as(int index, Iq ideal) {
    const i32 inverse = SymbolLoop::inverse_length(ideal);
    return {index, ideal, ideal * inverse >> 11, inverse};
}

// V.27ter's by the place that the point was found in, which also gives its index.
template <int bits_per_symbol>
constexpr auto v27_decided = [] {
    constexpr bool fewer = bits_per_symbol == 2;
    std::array<Decided, fewer ? std::size(DetV27_24Tbl) : std::size(DetV27_48Tbl)> table{};
    for (std::size_t place = 0; place < table.size(); ++place) {
        const int index = fewer ? DetV27_24Tbl[place] : DetV27_48Tbl[place];
        table[place] = decided_as(index, fewer ? V27QamTbl_24[index] * receive_scale : RefTbl4800[index]);
    }
    return table;
}();

// V.29's by the index.
template <int bits_per_symbol>
constexpr auto v29_decided = [] {
    const auto& points = bits_per_symbol == 2   ? std::span<const Iq>{V29QamTbl_48}
                         : bits_per_symbol == 3 ? std::span<const Iq>{V29QamTbl_72}
                                                : std::span<const Iq>{V29QamTbl_96};
    std::array<Decided, 4 << (bits_per_symbol - 2)> table{};
    for (std::size_t index = 0; index < table.size(); ++index)
        table[index] = decided_as(static_cast<int>(index), points[index] * receive_scale);
    return table;
}();

}  // namespace

int v27_sector(const Scheme& scheme, Iq received) {
    return scheme.phases() == 4 ? v27_decided<2>[v27_place<2>(received)].index
                                : v27_decided<3>[v27_place<3>(received)].index;
}

namespace {

// The decision of V.27ter and V.29 for one rate, whose bits per symbol are fixed, so that the tables, the mask and the
// descrambler's loop over the bits are known when it is compiled.
template <Family family, int bits_per_symbol>
void decide_plain(L1Context& ctx) {
    const Scheme& scheme = *ctx.fax.scheme;
    Burst& burst = ctx.fax.rx.burst;
    const Iq received = burst.loop.point();
    int index;
    if constexpr (family == Family::v27ter) {
        const Decided& decided = v27_decided<bits_per_symbol>[v27_place<bits_per_symbol>(received)];
        index = decided.index;
        burst.loop.adapt(ctx.fax.rx.line, decided.ideal, decided.direction, decided.inverse);
    } else {
        if constexpr (bits_per_symbol > 2)
            index = v29_region_point<bits_per_symbol == 4>(received);
        else
            index = v29_axis_point(received);
        const Decided& decided = v29_decided<bits_per_symbol>[index];
        burst.loop.adapt(ctx.fax.rx.line, decided.ideal, decided.direction, decided.inverse);
    }

    constexpr int amplitude_bits = family == Family::v29 && bits_per_symbol == 4;
    const int phase = index >> amplitude_bits;
    const u32 line =
        bits_of_phase_change(scheme, phase - burst.code.phase) << amplitude_bits | (index & amplitude_bits);
    burst.code.phase = phase;
    const u32 bits = family == Family::v27ter ? burst.code.v27_scrambler.descramble(line, bits_per_symbol)
                                              : burst.code.scrambler.descramble(line, bits_per_symbol);
    burst.to_framer.add(ctx.urt, bits_per_symbol, CheckZeroFill(ctx.faxParams.rateChangeHold, bits));
}

// The loops cannot wait for the trace-back: they take the best path's latest branch, when it follows from the last.
void TrelDecoder(L1Context& ctx) {
    const Scheme& scheme = *ctx.fax.scheme;
    Burst& burst = ctx.fax.rx.burst;
    const SubsetDecisions decisions = slice_subsets(scheme.bits_per_symbol, burst.loop.point() * 2);
    burst.viterbi.add_compare_select(decisions);
    ++burst.untraced_symbols;

    const int index = burst.viterbi.tentative(decisions);
    if (index == ViterbiDecoder::no_point)
        burst.loop.coast();
    else
        burst.loop.adapt(ctx.fax.rx.line, v17_point(scheme, index) * receive_scale);
}

}  // namespace

void V17RateDetector(L1Context& ctx) {
    SymbolLoop& loop = ctx.fax.rx.burst.loop;
    loop.adapt(ctx.fax.rx.line, ctx.fax.scheme->training[nearest_training_point(loop.point())] * receive_scale);
}

void decide_data(L1Context& ctx) {
    const Scheme& scheme = *ctx.fax.scheme;
    switch (scheme.family) {
    case Family::v27ter:
        return scheme.bits_per_symbol == 2 ? decide_plain<Family::v27ter, 2>(ctx)
                                           : decide_plain<Family::v27ter, 3>(ctx);
    case Family::v29:
        switch (scheme.bits_per_symbol) {
        case 2: return decide_plain<Family::v29, 2>(ctx);
        case 3: return decide_plain<Family::v29, 3>(ctx);
        default: return decide_plain<Family::v29, 4>(ctx);
        }
    case Family::v17: return TrelDecoder(ctx);
    }
}

// Also hands the framer the bits that V.27ter's and V.29's decisions have gathered.
void DoBkTrk(L1Context& ctx, bool signal_gone) {
    const Scheme& scheme = *ctx.fax.scheme;
    Burst& burst = ctx.fax.rx.burst;
    // Once a V.17 burst's signal has gone, no later symbol will settle the last ones held back: they are taken from the
    // path that is best now, or the burst's last bits would be lost whenever the carrier's loss is seen soon after
    // them.
    const bool held_back = signal_gone && burst.enable_rx_uart && scheme.family == Family::v17;
    if (burst.untraced_symbols != 0 || held_back) {
        const int delay = held_back ? 0 : trace_back_delay;
        std::array<u8, ViterbiDecoder::memory - trace_back_delay> buffer;
        const auto indexes = std::span{buffer}.first(
            std::min<std::size_t>(burst.untraced_symbols + trace_back_delay - delay, buffer.size()));
        burst.untraced_symbols = 0;
        burst.viterbi.trace_back(delay, indexes);
        for (const u8 index : indexes) {
            const u32 bits = burst.code.scrambler.descramble(burst.unmapper.data_bits(index), scheme.bits_per_symbol);
            if (burst.enable_rx_uart) burst.to_framer.add(ctx.urt, scheme.bits_per_symbol, bits);
        }
    }
    burst.to_framer.flush(ctx.urt);
}

}  // namespace k41::pump::fax
