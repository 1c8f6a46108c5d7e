// The plan of a mixed-radix DFT: the factors in their order, and the tables of each stage.
#include <algorithm>

#include "modem/veks/transform/dft_32f.h"

namespace veks {
namespace {

// Sums each digit of `index`, read over the records [first, last] with the last one least significant, times that
// record's stride.
int reverse_digits(const VekDftCtx_32f& ctx, int index, int first, int last) {
    int reversed = 0;
    for (int i = last; i >= first; --i) {
        reversed += index % ctx.factors[i].factor * ctx.factors[i].stride;
        index /= ctx.factors[i].factor;
    }
    return reversed;
}

// Out of order, the columns of a stage hold the bins of the inner transforms as those leave them: digits reversed.
int bin_in_column(const VekDftCtx_32f& ctx, int stage, int column) {
    if (!ctx.outOfOrder || stage == ctx.lastStage) return column;
    const VekDftFactor& inner = ctx.factors[stage + 1];
    return bin_in_column(ctx, stage + 1, column / inner.factor) + column % inner.factor * inner.rest;
}

Status build_twiddles(VekDftCtx_32f& ctx, int stage, const TabDftBase_32f& base) {
    VekDftFactor& record = ctx.factors[stage];
    record.twiddles = allocate<Vek32fc>(record.sub_length());
    VEKS_TRY(check_allocated(record.twiddles));
    for (int column = 0; column < record.rest; ++column) {
        const int bin = bin_in_column(ctx, stage, column);
        for (int k = record.factor - record.row_length(); k < record.factor; ++k) {
            record.row(column)[k - 1] = base.root(k * bin, record.sub_length());
        }
    }
    return Status::ok;
}

Status build_roots(VekDftCtx_32f& ctx, int index, const TabDftBase_32f& base) {
    VekDftFactor& record = ctx.factors[index];
    if (record.factor <= longest_closed_form) return Status::ok;
    const bool repeats = index > 0 && ctx.factors[index - 1].factor == record.factor;
    if (!repeats) record.own_roots = base.veks_createTabDftDir_32f(record.factor);
    record.dirTable = repeats ? ctx.factors[index - 1].dirTable : record.own_roots.get();
    return check_allocated(record.dirTable);
}

// In order, the passes are breadth first from the first stage whose transforms fit the cache.
Status plan_in_order(VekDftCtx_32f& ctx) {
    int first_cached = 0;
    for (int stage = 0, blocks = 1; stage <= ctx.lastStage; ++stage) {
        VekDftFactor& record = ctx.factors[stage];
        record.blocks = blocks;
        if (record.sub_length() > longest_cached_dft) {
            first_cached = stage + 1;
        } else {
            blocks *= record.factor;
        }
    }
    ctx.digitRev = tabulate(ctx.factors[ctx.lastStage].blocks,
                            [&](int index) { return reverse_digits(ctx, index, first_cached, ctx.lastStage - 1); });
    return check_allocated(ctx.digitRev);
}

void plan_out_of_order(VekDftCtx_32f& ctx) {
    for (int stage = ctx.lastStage, blocks = 1; stage >= 0; --stage) {
        VekDftFactor& record = ctx.factors[stage];
        record.blocks = blocks;
        if (record.stride * record.factor <= longest_cached_dft || stage == 1) blocks *= record.factor;
    }
}

}  // namespace

// A single 2 comes first, then the 4s, then the odd primes in rising order.
bool testDftPrimeFact(VekDftCtx_32f& ctx, int len) {
    int count = 0;
    const auto split_off = [&](int factor) {
        ctx.factors[count++].factor = factor;
        len /= factor;
    };
    if (std::countr_zero(static_cast<u32>(len)) % 2 == 1) split_off(2);
    while (len % 4 == 0) split_off(4);
    for (int divisor = 3; divisor <= longest_direct_dft; divisor += 2) {
        while (len % divisor == 0) split_off(divisor);
    }
    if (len != 1 || count < 2) return false;
    ctx.lastStage = count - 2;
    return true;
}

Status veks_initDftPrimeFact_32f(VekDftCtx_32f& ctx, int len, const TabDftBase_32f& base) {
    ctx.outOfOrder = ctx.outOfOrder && len > longest_cached_dft;
    for (int stage = 0, stride = 1; stage <= ctx.lastStage; ++stage) {
        VekDftFactor& record = ctx.factors[stage];
        record.stride = stride;
        stride *= record.factor;
        record.rest = len / stride;
    }
    for (int stage = 0; stage <= ctx.lastStage; ++stage) VEKS_TRY(build_twiddles(ctx, stage, base));
    for (int index = 0; index <= ctx.lastStage + 1; ++index) VEKS_TRY(build_roots(ctx, index, base));

    const int largest = ctx.factors[ctx.lastStage + 1].factor;
    const i64 scratch = largest > longest_closed_form ? largest : 0;
    const i64 values = ctx.outOfOrder ? scratch : scratch + len;
    VEKS_TRY(report_size(values > 0 ? values * int{sizeof(Vek32fc)} + buffer_alignment : 0, &ctx.bufSize));
    if (!ctx.outOfOrder) return plan_in_order(ctx);
    plan_out_of_order(ctx);
    return Status::ok;
}

}  // namespace veks
