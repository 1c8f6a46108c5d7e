// The primary channel of half-duplex V.34 (12.3 and 12.5), from the source, which is the calling modem, to the
// recipient. Its first burst only trains the recipient. The later ones carry data after no more than S and PP: the
// equaliser is still good, but the symbol timing and the carrier's phase have to be found again.
#include "modem/datapump/shell/pump.h"
#include "modem/datapump/v34/coding/constellation.h"
#include "modem/datapump/v34/rx/fast_equaliser.h"
#include "modem/datapump/v34/rx/handlers.h"

namespace k41::pump {
namespace {

// ---- The source.

void InitHDX_TRN(V34TxRecord& tx) {
    tx.scrambler = tx.step = 0;
    tx.scale = training_scale(tx.four_point);
}

void SendHDX_TRN(V34TxRecord& tx) {
    tx.quadrant = 0;
    send_training_bits(tx, training_bits(tx.four_point), ~0u);
    if (++tx.step >= tx.md_duration) next_row(tx);
}

// The pause is counted from the end of TRN: the silence that fills the rest of this block is part of it.
void EndHDXTxPri(V34TxRecord& tx) {
    const int rest = v34_block_symbols - tx.symbol_count;  // at the primary channel's rate
    const int symbol_rate = SmblRate[tx.params.symbol_rate];
    half_duplex_of(tx).pause = pause_after_trn - (rest * control_symbol_rate + symbol_rate / 2) / symbol_rate;
    tx.state = V34PumpState::to_control_channel;
}

void DoNothing(V34RxRecord& rx) { rx.block_done = true; }

// ---- The recipient's first burst.

// Trains on all of TRN but what the measurement needs.
void ReceiveV34HDXTRN(V34RxRecord& rx) {
    constexpr int spare = 512;
    rx.tone_retrains = true;  // until now the tone of phase 2 may still have been arriving
    train_on_trn(rx);
    if (rx.count >= std::max(rx.tx->md_duration - spare, spare / 2)) next_row(rx);
}

void ComputeDataRate(V34RxRecord& rx) {
    V34TrainingReceiver(rx);
    const std::optional<int> rate = measure_rate(rx);
    if (!rate) return;
    if (*rate < MinBitRate[rx.supervisor.symbol_rate]) return request_retrain(rx, RetrainType::full);
    rx.tx->mp.maxRateIndexAnswer = static_cast<u16>(*rate);
    half_duplex_of(rx).trn_level = rx.level;
    freeze_receiver(rx);
    next_row(rx);
}

bool source_has_stopped(V34RxRecord& rx) {
    constexpr int drop_db = 4;
    return rx.level <= half_duplex_of(rx).trn_level - drop_db;
}

void V34HDXSwitchToControlCh(V34RxRecord& rx) {
    if (source_has_stopped(rx)) rx.tx->state = V34PumpState::to_control_channel;
    rx.block_done = true;
}

// ---- The recipient's later bursts. The count runs on from the start of S-bar at the equaliser's input; PP is at its
// output from about 48 to about 336.

constexpr int timing_measured = 2 * pp_period + 12;
constexpr int timing_steps = 8;
constexpr int line_flushed = timing_measured + timing_steps + 56;
constexpr int phase_measured = line_flushed + 16;
constexpr int last_period = 7 * pp_period - pp_period / 2;

void WaitHDX_S(V34RxRecord& rx) {
    V34RxRun(rx);
    if (rx.demodulator.detector.repetitions >= s_repetitions) next_row(rx);
}

// A delay turns each bin of PP's spectrum a little further than the last. The band's edges are left out: there the
// equaliser's response depends on the timing.
i32 delay_of_pp(std::span<const PackedCplx16> heard) {
    constexpr int edge = pp_period * 3 / 8;
    std::array<PackedCplx16, pp_period> sent;
    for (int n = 0; n < pp_period; ++n) sent[n] = pp_symbol(n);
    const auto response = [&](int k) {
        const auto bin = [k](auto& signal) {
            const Vek64sc z = dft_bin(signal, k);
            return saturated({wrap32(z.re / 8), wrap32(z.im / 8)});
        };
        return rounded(product_conjugate(bin(heard), bin(sent)), 14);
    };

    Vek64sc turn{};
    PackedCplx16 last = response(-edge);
    for (int k = 1 - edge; k <= edge; ++k) {
        const PackedCplx16 next = response(k);
        turn = turn + widened(product_conjugate(std::exchange(last, next), next));
    }
    return GetCplxPhase(turn);
}

void V34HDXInitPh4(V34RxRecord& rx) {
    V34HalfDuplex& hdx = half_duplex_of(rx);
    V34RxRun(rx);
    rx.pp[rx.count % pp_period] = rx.symbol().corrected;
    if (rx.count < timing_measured) return;

    const i64 delay = i64{static_cast<u32>(delay_of_pp(std::span(rx.pp).first(pp_period)))} * pp_period;  // Q32 symbols
    hdx.pp_delay = static_cast<int>(round_shift(delay, 32));
    hdx.timing_step = -wrap32(i64{wrap32(delay)} * interpolator_sample / timing_steps * v34_samples_per_symbol >> 32);
    hdx.correlation = {};
    SeqCtrl(rx.seq, SEQ_END_ENTRY);
}

void move_sampling_instant(V34RxRecord& rx) {
    rx.clock.pll.phase += half_duplex_of(rx).timing_step;
    V34RxRun(rx);
}

int place_in_pp(V34RxRecord& rx) { return (rx.count - half_duplex_of(rx).pp_delay) % pp_period; }

void V34HDXPhaseSet(V34RxRecord& rx) {
    Vek64sc& correlation = half_duplex_of(rx).correlation;
    V34RxRun(rx);
    if (rx.count <= line_flushed) return;
    correlation = correlation + widened(product_conjugate(pp_symbol(place_in_pp(rx)), rx.symbol().corrected));
    if (rx.count < phase_measured) return;

    rx.corrector.pll.phase += GetCplxPhase(correlation);
    rx.corrector.pll.gains = v34_loop::training_carrier;
    set_equaliser_steps(rx, {v34_loop::training_steps.equaliser / 2, 0});
    SeqCtrl(rx.seq, SEQ_END_ENTRY);
}

// The rest of PP is known, and polishes the equaliser; B1 follows its last symbol.
void SkipHDXPP(V34RxRecord& rx) {
    V34RxRun(rx);
    rx.symbol().reference = pp_symbol(place_in_pp(rx));
    if (rx.count >= last_period && place_in_pp(rx) == pp_period - 1) next_row(rx);
}

// clang-format off

constexpr V34TxRow HDXTxSrcPhase3[] = {
    SEQ_ROW(SendSilince, 161),
    V34_TX_S_AND_S_BAR,
    V34_TX_PP,
    SEQ_ROW(InitHDX_TRN, 1),
    SEQ_ROW(SendHDX_TRN, until_moved),
    SEQ_ROW(EndHDXTxPri, 1),
    SEQ_ROW(SendSilince, until_moved),
};

constexpr V34TxRow HDXTxSrcPhase4[] = {
    SEQ_ROW(SendSilince, 161),
    V34_TX_S_AND_S_BAR,
    V34_TX_PP,
    V34_TX_DATA,
};

constexpr V34RxRow V34HDXRxPh3Rec[] = {
    SEQ_ROW(WaitAFESet, 1),
    SEQ_ROW(AGCOn, 1),
    SEQ_ROW(WaitHDX_S, until_moved),
    V34_RX_TRAIN_ON_PP,
    SEQ_ROW(ReceiveV34HDXTRN, until_moved),
    SEQ_ROW(ComputeDataRate, until_moved),
    SEQ_ROW(V34HDXSwitchToControlCh, until_moved),
};

constexpr V34RxRow V34HDXRxPh4Rec[] = {
    SEQ_ROW(WaitAFESet, 1),
    SEQ_ROW(WaitHDX_S, until_moved),
    SEQ_ROW(InitEqCorr, 1),
    SEQ_ROW(WaitSSbar, until_moved),
    SEQ_ROW(V34HDXInitPh4, until_moved),
    SEQ_ROW(move_sampling_instant, timing_steps),
    SEQ_ROW(V34HDXPhaseSet, until_moved),
    SEQ_ROW(SkipHDXPP, until_moved),
    V34_RX_DATA,
};

constexpr V34RxRow V34HDXRxEndOfPrimary[] = {SEQ_ROW(V34HDXSwitchToControlCh, until_moved)};

constexpr V34TxRow HDXTxRecPhase3[] = {SEQ_ROW(SendSilince, until_moved)};
constexpr V34RxRow V34HDXRxPh3Src[] = {SEQ_ROW(DoNothing, until_moved)};

// clang-format on

void start_burst(V34Modem& v34, std::span<const V34TxRow> source, std::span<const V34RxRow> recipient) {
    SeqCtrl(v34.tx.seq, SEQ_GOTO_NOW, v34.tx.calling ? source : HDXTxRecPhase3);
    SeqCtrl(v34.rx.seq, SEQ_GOTO_NOW, v34.tx.calling ? V34HDXRxPh3Src : recipient);
    v34.rx.count = 0;
}

}  // namespace

bool wait_for_end_of_primary(V34Modem& v34) {
    if (v34.tx.calling || source_has_stopped(v34.rx)) return false;
    v34.tx.state = V34PumpState::running;
    SeqCtrl(v34.rx.seq, SEQ_GOTO_NOW, V34HDXRxEndOfPrimary);
    return true;
}

V34HalfDuplex& half_duplex_of(V34TxRecord& tx) { return tx.owner->v34.hdx; }
V34HalfDuplex& half_duplex_of(V34RxRecord& rx) { return half_duplex_of(*rx.tx); }

void start_half_duplex_phase3(L1Context& ctx) {
    V34Modem& v34 = ctx.v34;
    v34.tx.md_duration = md_symbols(v34.tx.params.symbol_rate, v34.ph2Result.from_answer.md_length);
    v34.tx.four_point = !v34.ph2Result.trn_16_point;
    v34.hdx.primary_done = false;
    v34.hdx.pause = pause_after_trn;
    v34.rx.md_duration = 0;
    v34.rx.tone_retrains = false;
    start_burst(v34, HDXTxSrcPhase3, V34HDXRxPh3Rec);
}

void InitV34HDXPrimaryCh(L1Context& ctx) {
    V34TxRecord& tx = ctx.v34.tx;
    V34RxRecord& rx = ctx.v34.rx;
    V34_p3DTX_config(ctx);
    V34EchoCancellerOpen(rx.echo);
    obey_mp(tx, rx.mp);
    tx.params.rate = rx.decoder.params.rate =
        CMNSetBitRate(rx.mp.maxRateIndexAnswer, tx.mp.maxRateIndexAnswer, rx.mp.rate_mask, tx.mp.rate_mask);

    ctx.v34.hdx.pause = pause_after_trn;
    rx.tone_retrains = false;
    rx.demodulator.detector = {};
    start_burst(ctx.v34, HDXTxSrcPhase4, V34HDXRxPh4Rec);
    ctx.blockPump = V34_DataPump;
}

}  // namespace k41::pump
