// The fax receiver's path from line samples to the equaliser's line: hum filter, the front end's two samples a
// symbol, and gain control; then the symbol's step of the loops and the sequencer.
#include "modem/datapump/fax/receiver.h"

#include <memory>
#include <utility>

#include "modem/datapump/shell/pump.h"
#include "modem/veks/core/packed.h"

namespace k41::pump::fax {
namespace {

// FaxHumRun over eight samples at a time, in another order, with the same sums. A sample's output is due to a and b,
// and b has just taken a step of a / 8 from the a before it: that step is taken into the output straight from a,
// instead of through b, which shortens the chain of dependent steps from one sample to the next. The filter keeps three
// times the sum of a and of b before its last step, so that the output takes one multiply by three where it took three,
// and the input less those sums is ready before the step is: the step is the chain's last subtraction. The next step
// is worked out from a and from a + 7 beside it, each with the rise added, and the one that a's new sign calls for is
// shifted: that is a / 8 rounded towards zero, one step sooner than a division would give it. The sums wrap, as they
// would one by one, and are kept in this form from group to group through a block, which is the same as forming them
// again from a and b. The inputs' scaling and the outputs' shift and saturation are done on all eight at once.
class HumSums {
public:
    explicit HumSums(const HumFilterState& state)
        : a_(state.a), sums_(3 * (state.b - state.a / 8 + state.a)), step_(3 * (state.a / 8)) {}

    HumFilterState state() const {
        constexpr u32 inverse_of_three = 0xAAAAAAAB;  // 3 times it is 1, modulo 2^32, where the sums wrap
        return {.a = a_, .b = static_cast<i32>(static_cast<u32>(sums_) * inverse_of_three) - a_ + a_ / 8};
    }

    [[gnu::noinline]] void group(i16* samples);

private:
    i32 a_, sums_, step_;  // a; three times a and b before b's last step; three times that step
};

void HumSums::group(i16* samples) {
    using namespace veks;
    const Register x = load_register(samples);
    alignas(16) std::array<i32, hum_group> scaled, y;
    store_register(&scaled[0], as<Register>(as<I32x4>(_mm_unpacklo_epi16(Register{}, x)) >> 2));
    store_register(&scaled[4], as<Register>(as<I32x4>(_mm_unpackhi_epi16(Register{}, x)) >> 2));

    i32 a = a_, sums = sums_, step = step_;
#pragma GCC unroll 8
    for (int n = 0; n < hum_group; ++n) {
        // Each on its own, or the compiler folds the step into the sums' next value, a step later on the chain, or
        // mixes the chain into vector lanes, at twice the steps, or forms the division again.
        i32 rest = scaled[n] - sums;
        asm("" : "+r"(rest));
        y[n] = rest - step;
        const i32 rise = y[n] >> 4;
        i32 biased = a + 7;
        asm("" : "+r"(biased));
        i32 stepped = sums + step;
        asm("" : "+r"(stepped));
        a += rise;
        biased += rise;
        i32 towards_zero = a < 0 ? biased : a;
        asm("" : "+r"(towards_zero));
        step = 3 * (towards_zero >> 3);
        sums = stepped + 3 * rise;
    }
    a_ = a;
    sums_ = sums;
    step_ = step;
    store_register(samples, pack(as<I32x4>(load_register(&y[0])) >> 14, as<I32x4>(load_register(&y[4])) >> 14));
}

void RxClrDel(FaxReceiver& rx) {
    rx.line = {};
    rx.burst.alternation.clear_measures();
}

void run_symbol(L1Context& ctx, veks::I32x4 filtered) {
    FaxReceiver& rx = ctx.fax.rx;
    const veks::I32x4 scaled = rx.agc.BbAgc(filtered);
    rx.block_energy += rx.agc.agcErg;
    if (rx.clear_delay) {
        RxClrDel(rx);
    } else {
        rx.line.push({scaled[0], scaled[1]});
        rx.line.push({scaled[2], scaled[3]});
    }

    if (rx.burst.equalising) rx.burst.loop.DoEqFrwrd(rx.line);
    SeqRun(ctx, rx.seq);
    rx.front.shift(rx.burst.loop.SyncRec());
}

}  // namespace

// The fax receiver's own form of the high-pass, which truncates where the V.90 receiver's rounds.
i32 FaxHumRun(HumFilterState& state, i16 x) {
    const i32 y = x * (1 << 14) - 3 * state.a - 3 * state.b;
    state.a += y >> 4;
    state.b += state.a / 8;
    return y;
}

static_assert(Demodulator::group == hum_group && legacy_block % hum_group == 0);

void FaxHumFilter(HumFilterState& state, std::span<i16> samples) {
    HumSums hum(state);
    for (std::size_t n = 0; n < samples.size(); n += hum_group) hum.group(&samples[n]);
    state = hum.state();
}

void RxInit(L1Context& ctx) {
    FaxReceiver& rx = ctx.fax.rx;
    std::construct_at(&rx);  // too large to copy from the stack
    rx.codec_gain_db = AFEgetRxGain(*ctx.afe);
}

void FaxRx(L1Context& ctx) {
    FaxReceiver& rx = ctx.fax.rx;
    rx.block_energy = 0;
    const auto symbol = [&](veks::I32x4 filtered) { run_symbol(ctx, filtered); };
    if (ctx.faxParams.v21Armed) {
        FaxHumFilter(rx.hum, ctx.l1Block.rx);
        FskRx(ctx);
        rx.front.demodulate(*ctx.fax.scheme, ctx.l1Block.rx, symbol);
    } else {
        HumSums hum(rx.hum);
        rx.front.demodulate(*ctx.fax.scheme, ctx.l1Block.rx, symbol,
                            [&](int first) { hum.group(&ctx.l1Block.rx[first]); });
        rx.hum = hum.state();
    }
    DoBkTrk(ctx);

    const int symbols = legacy_block / ctx.fax.scheme->samples_per_symbol;
    rx.faded = !std::exchange(rx.gain_on_its_way, false) && rx.block_energy < symbols * FaxAgc::target * 3 / 8;
    rx.level_dbm = rx.agc.level_dbm() - rx.codec_gain_db;
}

void FaxRxSilence(L1Context& ctx) {
    constexpr int silent_from = 44;
    FaxHumFilter(ctx.fax.rx.hum, ctx.l1Block.rx);
    ModemStatusUpdate(*ctx.cram, status_bit::carrier, SignalPowerDbLevel(ctx.l1Block.rx) < silent_from);
}

}  // namespace k41::pump::fax
