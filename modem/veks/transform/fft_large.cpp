// Transforms too long for the radix-4 kernel, cut into pieces that fit the cache.
//
// A blocked level sees the data as rows. It transforms each row, then transforms across the rows a few columns at a
// time, gathered into the work buffer. px, m6 and a6 run the kernel on four twiddled columns; w7 takes a wider panel
// through the remaining radix-4 passes of the whole transform. Where no block order is planned, blocks of the kernel's
// longest length are joined two by two instead.
#include "modem/veks/transform/bit_reverse.h"
#include "modem/veks/transform/butterfly.h"
#include "modem/veks/transform/fft_32f.h"
#include "modem/veks/transform/radix4.h"

namespace veks {
namespace {

// clang-format off
constexpr int first_planned_order = 11;
//                                 order 11 12 13 14 15 16  17  18  19  20  21  22  23  24  25  26  27  28  29  30
constexpr u8 tbl_blk_order[]         = { 0, 0, 5, 6, 7, 8,  8,  8, 10, 10, 10, 10,  8,  8, 10, 10, 10, 10, 10, 10};
constexpr u8 w7_tbl_blk_order[]      = { 0, 0, 0, 0, 0, 4,  4,  4,  5,  6,  6,  8,  8,  8,  8,  8,  8,  8,  8,  8};
constexpr u8 w7_tbl_buf_order[]      = { 0, 0, 0, 0, 0, 9, 10, 10, 13, 13, 13, 14, 14, 14, 14, 14, 14, 14, 14, 14};
// clang-format on

struct Blocking {
    int order;
    int block_order;  // there are 2^block_order rows
    int row_order;
    int rows, row_len;
    int width;  // columns gathered at a time

    Blocking(Variant v, int whole_order)
        : order(whole_order),
          block_order((has_hzb2(v) ? w7_tbl_blk_order : tbl_blk_order)[order - first_planned_order]),
          row_order(order - block_order),
          rows(1 << block_order),
          row_len(1 << row_order),
          width(has_hzb2(v) ? (1 << w7_tbl_buf_order[order - first_planned_order]) / rows : 4) {}
};

// ---- Tables
// ----------------------------------------------------------------------------------------------------------

void fill_column_twiddles(Vek32fc* entry, const Blocking& plan, const TabTwdBase_32f& base) {
    for (int first = 0; first < plan.row_len; first += plan.width) {
        for (int row = 0; row < plan.rows; ++row) {
            const int residue = reverse_bits(row, plan.block_order);
            for (int column = first; column < first + plan.width; ++column)
                *entry++ = base.root(residue * column, plan.order);
        }
    }
}

void fill_panel_twiddles(Vek32fc* table, const Blocking& plan, const TabTwdBase_32f& base) {
    Quad* entry = view_as<Quad>(table);
    for (int first = 0; first < plan.row_len; first += plan.width) {
        // `done` is the order of the transforms that the pass joins.
        for (int done = plan.row_order; done < plan.order; done += 2) {
            for (int row_start = 0; row_start < 1 << done; row_start += plan.row_len) {
                for (int k = row_start + first; k < row_start + first + plan.width; k += 4) {
                    if (done + 1 == plan.order) {
                        *entry++ = root_quad(base, plan.order, k);
                    } else {
                        for (const Quad& w : radix4_quads(base, done + 2, k)) *entry++ = w;
                    }
                }
            }
        }
    }
}

Status createTabTwd_Step(VekFftCtx_32f& ctx, int order, const TabTwdBase_32f& base, int depth) {
    const Variant v = ctx.variant;
    if (order <= highest_radix4_order[v]) {
        ctx.twdL1 = veks_createTabTwd_L1_32f(v, order, base);
        return check_allocated(ctx.twdL1);
    }
    const Blocking plan(v, order);
    if (plan.block_order == 0) {
        ctx.twdL2 = root_table(base, order, (1 << order) / 4);
        VEKS_TRY(check_allocated(ctx.twdL2));
        return createTabTwd_Step(ctx, highest_radix4_order[v], base, depth);
    }
    VEKS_TRY(createTabTwd_Step(ctx, plan.row_order, base, depth + 1));
    BlockLevel& level = ctx.levels[depth];
    if (!has_hzb2(v)) {
        level.blkTwdL1 = veks_createTabTwd_L1_32f(v, plan.block_order, base);
        VEKS_TRY(check_allocated(level.blkTwdL1));
    }
    level.blkStepTwd = allocate<Vek32fc>(1 << order);
    VEKS_TRY(check_allocated(level.blkStepTwd));
    (has_hzb2(v) ? fill_panel_twiddles : fill_column_twiddles)(level.blkStepTwd.get(), plan, base);
    ctx.bufSize = std::max(ctx.bufSize, plan.rows * plan.width * int{sizeof(Vek32fc)});
    return Status::ok;
}

// ---- Joining
// ---------------------------------------------------------------------------------------------------------

template <Direction d, class Real>
void join_by_columns(Variant v, const Blocking& plan, const BlockLevel& level, auto data, Vek32fc* work) {
    const Vek32fc* twiddle = level.blkStepTwd.get();
    for (auto columns = data; columns != data + plan.row_len; columns += plan.width) {
        const auto each_cell = [&](const auto& move) {
            for (int row = 0; row < plan.rows; ++row) {
                for (int c = 0; c < plan.width; ++c) move(columns[row * plan.row_len + c], work[c * plan.rows + row]);
            }
        };
        each_cell([&](auto&& cell, Vek32fc& gathered) {
            gathered = parts_as<float>(twiddled<d>(parts_as<Real>(*twiddle++), parts_as<Real>(cell)));
        });
        for (int c = 0; c < plan.width; ++c)
            veks_cRadix4_32fc<d>(v, work + c * plan.rows, plan.block_order, level.blkTwdL1);
        each_cell([](auto&& cell, Vek32fc& gathered) { cell = gathered; });
    }
}

template <Direction d>
void join_by_panels(const Blocking& plan, const BlockLevel& level, auto data, Vek32fc* work) {
    const Vek32fc* twiddles = level.blkStepTwd.get();
    const int len = plan.rows * plan.width;
    for (auto panel = data; panel != data + plan.row_len; panel += plan.width) {
        const auto each_quad = [&](const auto& move) {
            for (int row = 0; row < plan.rows; ++row) {
                for (int c = 0; c < plan.width; c += 4)
                    move(panel + row * plan.row_len + c, work + row * plan.width + c);
            }
        };
        each_quad([](auto cells, Vek32fc* gathered) { store_quad(gathered, load_values(cells)); });
        int run = plan.width;
        for (; 4 * run <= len; twiddles += 3 * run, run *= 4) {
            radix4_pass<d>(work, work, len, run, view_as<const Radix4Twiddles<Quad>>(twiddles));
        }
        if (run < len) {
            radix2_pass<d>(work, work, len, run, view_as<const Quad>(twiddles));
            twiddles += run;
        }
        each_quad([](auto cells, Vek32fc* gathered) { store_values(cells, load_quad(gathered)); });
    }
}

// The innermost blocks are normalised, while they are in the cache.
template <Direction d>
void cFft_BlkStep(const VekFftCtx_32f& ctx, auto data, int order, int depth, Vek32fc* work) {
    const Variant v = ctx.variant;
    const int len = 1 << order;
    if (order <= highest_radix4_order[v]) {
        veks_cRadix4_32fc<d>(v, data, order, ctx.twdL1);
        return veks_rbMpy1_32f(ctx.factor(d), data, len);
    }
    const Blocking plan(v, order);
    const int row_order = plan.block_order == 0 ? highest_radix4_order[v] : plan.row_order;
    for (auto row = data; row != data + len; row += 1 << row_order)
        cFft_BlkStep<d>(ctx, row, row_order, depth + 1, work);
    if (has_hzb2(v)) return join_by_panels<d>(plan, ctx.levels[depth], data, work);
    in_precision_of(v, [&]<class Real>() {
        if (plan.block_order == 0) {
            return radix2_passes<d, Real>(data, len, 1 << row_order, [&](int k) { return ctx.twdL2[k]; });
        }
        join_by_columns<d, Real>(v, plan, ctx.levels[depth], data, work);
    });
}

}  // namespace

Status veks_createTabTwd_Large_32f(VekFftCtx_32f& ctx, int order, const TabTwdBase_32f& base) {
    return createTabTwd_Step(ctx, order, base, 0);
}

template <Direction d, class Data>
void veks_cFft_Large_32fc(const VekFftCtx_32f& ctx, Data data, int order, Vek32fc* work) {
    cFft_BlkStep<d>(ctx, data, order, 0, work);
}

VEKS_BOTH_LAYOUTS(veks_cFft_Large_32fc);

}  // namespace veks

VEKS_LARGE_FFT_KERNELS(VEKS_DEFINE_RETURNING)
