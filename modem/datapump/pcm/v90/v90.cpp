/*
 * Runs a PCM receiver and a V.34 transmitter as one pump, a block at a time. V90_config prepares
 * the shared context, starts both directions and then installs V90_DataPump, which sends only
 * after a block has been received. The near-echo canceller lives in the transmitter's state but
 * works on the receive front end's samples, and modem.echo_adapts says which of its two runs they
 * go through.
 */
#include "modem/datapump/pcm/v90/v90.h"

#include "modem/datapump/pcm/pcm.h"
#include "modem/datapump/shell/pump.h"

namespace k41::pump {
namespace {

// Between INFO1a and S: 70 +- 5 ms.
constexpr int silence_before_s = 710;

CMNNearEchoCancellerState& canceller_of(V9xPcmModem& modem) { return modem.ctx->v34.tx.modulator.echo; }

void v90EchoCancellerInit(V9xPcmModem& modem) {
    CMNNearEchoCancellerState& canceller = canceller_of(modem);
    CMNNearEchoCancellerOpen(canceller);
    v90SwitchEchoCancellerToAdaptiveMode(modem, 0);
    if (quick_connect(modem) && (modem.profile.flags & QcProfileImage::has_echo_taps))
        CMNNearEchoCancellerSetTaps(canceller, modem.profile.echo_taps);
}

}  // namespace

void v90SwitchEchoCancellerToAdaptiveMode(V9xPcmModem& modem, int step) {
    // Residuals are cleared only on the change from fixed to adapting; later calls just change the
    // step.
    if (!std::exchange(modem.echo_adapts, true)) canceller_of(modem).residuals = {};
    CMNNearEchoCancellerSetMu(canceller_of(modem), step);
}

void v90NearEchoCanceller(V9xPcmModem& modem) {
    CMNNearEchoCancellerState& canceller = canceller_of(modem);
    for (int at = 0; at < pcm_block; at += v34_samples_per_symbol) {
        const SymbolSamples samples(&modem.front.samples[at], v34_samples_per_symbol);
        (modem.echo_adapts ? CMNNearEchoCancellerAdaptRun : CMNNearEchoCancellerRun)(canceller, samples);
        // What this symbol leaves in the samples becomes the residuals that the canceller finds
        // when it runs on the next one.
        std::ranges::copy(samples, canceller.residuals.begin());
    }
}

void V90_config(L1Context& ctx) {
    V9xPcmModem& modem = ctx.pcm;
    V9x_config(ctx, false);
    modem.training_timer.start(5 * modem.round_trip_blocks + pcm_blocks(15_s));

    ctx.v34.tx.calling = false;
    V34_p3DTX_config(ctx);
    v90EchoCancellerInit(modem);
    start_v90_receiver(modem);
    // Silence already sent in phase 2 counts towards the 710 samples: after 110 of them 600 are
    // still due, after 800 none.
    start_v90_transmitter(ctx.v34.tx,
                          std::max(0, silence_before_s - ctx.v34.ph2Result.transmit_silence) / v34_samples_per_symbol);
    ctx.blockPump = V90_DataPump;
}

void V90_DataPump(L1Context& ctx) {
    if (!receive_pcm_block(ctx.pcm)) return;
    transmit_block(ctx.v34.tx);
    DSPwrite_16s(*ctx.afe, ctx.v34.tx.samples);
}

void v90InitRateReneg(V9xPcmModem& modem) {
    renegotiate_v90_receiver(modem);
    renegotiate_v90_transmitter(modem.ctx->v34.tx, modem.flags.with_silence);
}

}  // namespace k41::pump
