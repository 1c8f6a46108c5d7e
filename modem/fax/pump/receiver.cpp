// The fax receiver's path from line samples to the equaliser's line: hum filter, mixer, resampler, matched filter at
// two samples a symbol, and gain control.
#include "modem/fax/pump/receiver.h"

#include <memory>

#include "modem/datapump/shell/pump.h"

namespace k41::pump::fax {
namespace {

void run_symbol(L1Context& ctx) {
    FaxReceiver& rx = ctx.fax.rx;
    rx.agc.BbAgc(rx.filtered);
    rx.block_energy += rx.agc.agcErg;
    for (const Iq sample : rx.filtered) rx.line.push(sample);

    if (rx.burst.equalising) rx.burst.loop.DoEqFrwrd(rx.line);
    SeqRun(ctx, rx.seq);
    rx.resampler.shift(rx.burst.loop.SyncRec());
}

void RxSymbolLoop(L1Context& ctx) {
    const Scheme& scheme = *ctx.fax.scheme;
    FaxReceiver& rx = ctx.fax.rx;
    for (int n = 0; n < legacy_block; ++n) {
        rx.resampler.resample(conjugate(scheme.carrier[n]) * ctx.l1Block.rx[n] >> 15, [&](Iq resampled) {
            rx.baseband.push(resampled);
            if (++rx.sample_phase == scheme.samples_per_symbol / 2) {
                rx.filtered[0] = rx.baseband.filter(scheme.filter);
            } else if (rx.sample_phase == scheme.samples_per_symbol) {
                rx.filtered[1] = rx.baseband.filter(scheme.filter);
                rx.sample_phase = 0;
                run_symbol(ctx);
            }
        });
    }
}

}  // namespace

void RxInit(L1Context& ctx) {
    FaxReceiver& rx = ctx.fax.rx;
    std::construct_at(&rx);  // too large to copy from the stack
    rx.codec_gain_db = AFEgetRxGain(*ctx.afe);
}

void FaxRx(L1Context& ctx) {
    FaxReceiver& rx = ctx.fax.rx;
    v90HumFilter(rx.hum, ctx.l1Block.rx);
    if (ctx.faxParams.v21Armed) FskRx(ctx);

    rx.block_energy = 0;
    RxSymbolLoop(ctx);
    DoBkTrk(ctx);

    const int symbols = legacy_block / ctx.fax.scheme->samples_per_symbol;
    rx.faded = rx.block_energy < symbols * FaxAgc::target * 3 / 8;
    rx.level_dbm = rx.agc.level_dbm() - rx.codec_gain_db;
}

void FaxRxSilence(L1Context& ctx) {
    constexpr int silent_from = 44;
    v90HumFilter(ctx.fax.rx.hum, ctx.l1Block.rx);
    ModemStatusUpdate(*ctx.cram, status_bit::carrier, SignalPowerDbLevel(ctx.l1Block.rx) < silent_from);
}

}  // namespace k41::pump::fax
