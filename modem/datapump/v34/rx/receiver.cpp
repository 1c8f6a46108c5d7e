/*
 * Turns blocks of samples into symbols and runs the current row of the receiver's sequence on
 * them. V34RxGetSampls takes hum and echo out of the samples in place, and receive_block then
 * demodulates them a symbol at a time. The row's handler calls V34RxRun, either directly or
 * through V34TrainingReceiver or V34RxDataRun, which add decisions. Those decisions come back as
 * the error from which a later V34RxRun adapts the equaliser and its tail filter. The two newest
 * symbols are kept in alternating slots that outlive the block.
 */
#include "modem/datapump/v34/rx/receiver.h"

#include "modem/datapump/v34/coding/constellation.h"
#include "modem/datapump/v34/rx/fast_equaliser.h"

namespace k41::pump {
namespace {

constexpr int tone_to_retrain = 50;

// Demodulates up to the end of the next symbol; false when the block ends first.
bool gather_symbol(V34RxRecord& rx) {
    // samples_wanted outlives the block: with 3 wanted and 1 sample left, the next block supplies
    // the other 2. A handler that takes no symbol leaves it at 0, and the next call to the
    // sequence follows at once.
    for (; rx.samples_wanted > 0; --rx.samples_wanted, ++rx.position) {
        if (rx.position == v34_block_samples) return false;
        rx.scaled[rx.position] = V34DemodulatorRun(rx.demodulator, rx.samples[rx.position]);
    }
    return true;
}

void watch_for_retrain(V34RxRecord& rx) {
    V34ToneDetectorState& detector = rx.demodulator.detector;
    if (!rx.tone_retrains) {
        detector.tone = 0;
        detector.predictor = {};
    }
    if (detector.tone > tone_to_retrain) request_retrain(rx, RetrainType::v34);
}

// A recursive filter behind the equaliser, for the long tail that the line's lower edge leaves.
Vek32sc V34LehoRun(ComplexLms& tail, Vek32sc equalised) {
    const Vek32sc y = equalised + tail.output();
    tail.push(rounded(y, 14));
    return y;
}

void learn_from(V34RxRecord& rx, const V34RxSymbol& symbol) {
    constexpr int averaging_bits = 11;
    const i64 squared_error = i64{energy_of(symbol.whitened - symbol.decision)} * lattice_unit;
    rx.mse = saturate<u32>(rx.mse + round_shift(squared_error - rx.mse, averaging_bits));
    if (rx.mode == V34RxMode::data) note_symbol_error(rx.supervisor, rx.mse);

    // Without a decision the reference equals the corrected symbol, and this is 0. It is set ahead
    // of the early return because measure_rate reads it even while the taps are held.
    rx.error = symbol.reference - symbol.corrected;
    if (rx.steps.equaliser == 0) return;
    // The taps work ahead of the phase corrector, so the error is turned back first.
    const PackedCplx16 error = CMNRotateSignal(rx.error, -symbol.phase);
    rx.equaliser.adapt({error.re, error.im}, rx.steps.equaliser);
    rx.tail.adapt({error.re, error.im}, rx.steps.tail);
}

}  // namespace

void V34EqualizerOpen(ComplexLms& equaliser, bool keep) {
    if (!keep) equaliser.clear_taps();
    equaliser.clear_line();
}

void Init_RxPh3(V34RxRecord& rx) {
    V34EchoCancellerOpen(rx.echo);
    for (ComplexLms* filter : {&rx.equaliser, &rx.tail}) V34EqualizerOpen(*filter, false);
    V34PhaseCorrectorOpen(rx.corrector);
    freeze_receiver(rx);
    SetRxScale(rx.nwf, receiver_training_scale(true));
    rx.samples_wanted = v34_samples_per_symbol;
    rx.mode = V34RxMode::training;
    rx.four_point = true;  // what this modem's J asks for
}

void V34RxGetSampls(V34RxRecord& rx) {
    V34HumRun(rx.hum, rx.samples);
    // Recorded before the canceller takes the echo out; the level is measured after.
    if (rx.recording_echo) record_echo(rx.echo_training, *rx.echo.near, rx.samples);
    V34EchoCancellerRun(rx.echo, rx.samples);
    rx.level = SignalLevel(rx.samples);
}

void receive_block(V34RxRecord& rx) {
    rx.position = 0;
    rx.block_done = false;
    while (!rx.block_done && gather_symbol(rx)) SeqRun(rx, rx.seq);
}

void V34RxRun(V34RxRecord& rx) {
    V34GetEqSampls(rx.demodulator, rx.clock.pll.phase, rx.equaliser);
    watch_for_retrain(rx);
    const PackedCplx16 equalised = rounded(V34LehoRun(rx.tail, rx.equaliser.output()), equaliser_shift);

    rx.newest ^= 1;
    V34RxSymbol& slot = rx.symbol();
    // The slot still holds the symbol from two before, and is about to be overwritten. Data is
    // decided in pairs, so one symbol back the first of a pair would still lack its decision.
    learn_from(rx, slot);
    rx.samples_wanted = v34_samples_per_symbol - V34ClockRecoveryRun(rx.clock, rx.equaliser);
    V34PhaseCorrectorRun(rx.corrector, slot, equalised);

    // Until someone decides otherwise, the symbol is right as it is.
    slot.decision = slot.whitened = slot.dewarped = V34DewrapNWFRun(rx.nwf, slot.corrected);
    slot.reference = slot.corrected;
    ++rx.count;
}

void decide(V34RxRecord& rx, V34RxSymbol& symbol, PackedCplx16 decision) {
    symbol.decision = decision;
    symbol.reference = V34InvDewrapNwfRun(rx.nwf, decision);
}

PackedCplx16 slice_training_symbol(V34RxRecord& rx, PackedCplx16 symbol, bool four_point) {
    PackedCplx16 decision;
    const int count = training_bits(four_point);
    const u8 bits = RXPoint(symbol, four_point, rx.quadrant, decision);
    // New bits enter at the top and older ones move down, so ten four-point symbols fill the top
    // 20 bits, the earliest lowest.
    rx.bits = rx.bits >> count | u32{Descrambler(count, rx.decoder.polynomial, bits, rx.descrambler)} << 24;
    return decision;
}

void V34TrainingReceiver(V34RxRecord& rx, bool four_point) {
    V34RxRun(rx);
    // Training symbols are never precoded, and leave the precoder's histories as the last data left them.
    V34RxSymbol& symbol = rx.symbol();
    symbol.decision = slice_training_symbol(rx, symbol.dewarped, four_point);
    symbol.reference = NonlinearEncoder(rx.nwf.scale, symbol.decision);
}

bool V34RxDataRun(V34RxRecord& rx) {
    V34RxRun(rx);
    if (rx.count % 2 != 0) return false;
    // In order of time, as the filter carries a history from symbol to symbol.
    for (V34RxSymbol* symbol : {&rx.previous_symbol(), &rx.symbol()})
        symbol->whitened = V34NWFilter(rx.nwf, symbol->dewarped);
    const DecoderStep step = decode_symbol_pair(rx.decoder, {rx.previous_symbol().whitened, rx.symbol().whitened});
    decide(rx, rx.previous_symbol(), step.tentative[0]);
    decide(rx, rx.symbol(), step.tentative[1]);
    return step.frame_decoded;
}

void set_equaliser_steps(V34RxRecord& rx, EqualiserSteps steps) {
    rx.equaliser.set_step(steps.equaliser);
    rx.tail.set_step(steps.tail);
    // learn_from tests this copy, so the steps have to be changed through here.
    rx.steps = steps;
}

void freeze_receiver(V34RxRecord& rx) {
    rx.demodulator.agc.step = 0;
    set_equaliser_steps(rx, {});
    rx.corrector.jitter.set_step(0);
    rx.corrector.pll.gains = rx.clock.pll.gains = {};
}

void request_retrain(V34RxRecord& rx, RetrainType type) {
    rx.tx->retrain_type = type;
    rx.tx->state = V34PumpState::retrain;
    // Ends receive_block's loop once the present handler returns; the sequence itself is not
    // moved.
    rx.block_done = true;
}

}  // namespace k41::pump
