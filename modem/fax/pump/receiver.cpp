// The fax receiver's path from line samples to the equaliser's line: hum filter, the front end's two samples a
// symbol, and gain control; then the symbol's step of the loops and the sequencer.
#include "modem/fax/pump/receiver.h"

#include <memory>

#include "modem/datapump/shell/pump.h"

namespace k41::pump::fax {
namespace {

// FaxHumRun over a block, in another order: a sample's output is due to a and b, and b has just taken a step of a / 8
// from the a before it. That step is taken into the output straight from a, instead of through b, which shortens the
// chain of dependent steps from one sample to the next. The sums are the same.
void hum_filter(HumFilterState& state, std::span<i16> block) {
    i32 a = state.a, b_before = state.b - state.a / 8;  // b before its last step
    for (i16& x : block) {
        const i32 step = a / 8;
        i32 y = x * (1 << 14) - 3 * b_before - 3 * a;
        asm("" : "+r"(y));  // else the compiler adds the step to a first, and the chain is as long as before
        y -= 3 * step;
        b_before += step;
        a += y >> 4;
        x = sat16(y >> 14);
    }
    state = {.a = a, .b = b_before + a / 8};
}

void run_symbol(L1Context& ctx, std::array<Iq, 2> filtered) {
    FaxReceiver& rx = ctx.fax.rx;
    rx.agc.BbAgc(filtered);
    rx.block_energy += rx.agc.agcErg;
    for (const Iq sample : filtered) rx.line.push(sample);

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

void RxInit(L1Context& ctx) {
    FaxReceiver& rx = ctx.fax.rx;
    std::construct_at(&rx);  // too large to copy from the stack
    rx.codec_gain_db = AFEgetRxGain(*ctx.afe);
}

void FaxRx(L1Context& ctx) {
    FaxReceiver& rx = ctx.fax.rx;
    hum_filter(rx.hum, ctx.l1Block.rx);
    if (ctx.faxParams.v21Armed) FskRx(ctx);

    rx.block_energy = 0;
    rx.front.demodulate(*ctx.fax.scheme, ctx.l1Block.rx,
                        [&](std::array<Iq, 2> filtered) { run_symbol(ctx, filtered); });
    DoBkTrk(ctx);

    const int symbols = legacy_block / ctx.fax.scheme->samples_per_symbol;
    rx.faded = rx.block_energy < symbols * FaxAgc::target * 3 / 8;
    rx.level_dbm = rx.agc.level_dbm() - rx.codec_gain_db;
}

void FaxRxSilence(L1Context& ctx) {
    constexpr int silent_from = 44;
    hum_filter(ctx.fax.rx.hum, ctx.l1Block.rx);
    ModemStatusUpdate(*ctx.cram, status_bit::carrier, SignalPowerDbLevel(ctx.l1Block.rx) < silent_from);
}

}  // namespace k41::pump::fax
