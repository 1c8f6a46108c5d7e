// The V.32 receiver from S onwards: finding the start of TRN, training, the rate signals, and data.
#include "modem/common/fixed_point.h"
#include "modem/datapump/lowspeed/v32/states.h"

namespace k41::pump::v32 {
namespace {

constexpr int training_stage_symbols = 512;
constexpr int viterbi_delay = 14;

// ---- S and its reversal.

void await_s_bar(V32Receiver& rx) { rx.enter(RxState::await_s_bar, 9); }

void await_s(V32Modem& modem) {
    V32Receiver& rx = modem.rx;
    if (--rx.countdown > 0 || !rx.correlator.CorRun()) return;
    modem.exchange.s_heard = true;
    // The answering modem now stops R1, and waits for its echoes to die away.
    if (rx.awaited == RateSignal::r2)
        rx.enter(RxState::confirm_s, modem.exchange.round_trip - turn_round_samples);
    else
        await_s_bar(rx);
}

// The reversal gives the place of TRN's first symbol; the wait brings it to the middle of the equaliser.
void init_rx(V32Receiver& rx) {
    const TimingRecovery timing = rx.symbols.timing.restarted();
    rx.symbols = {};
    rx.symbols.timing = timing;
    rx.enter(RxState::fill_equaliser, 2 * V32Equaliser::length);
}

void start_training(V32Modem& modem) {
    V32Receiver& rx = modem.rx;
    if (modem.tx.state == TxState::await_r2) modem.echo.output_on = false;
    rx.symbols.equaliser.step = rx.awaited == RateSignal::r1 ? 8192 : 0x4000;
    if (rx.awaited == RateSignal::r3) rx.symbols.carrier.proportional_gain = 3072;
    rx.symbols.baud_phase = 0;
    rx.descrambler.reset();
    rx.enter(RxState::train_two_point, two_point_symbols);
}

void find_training(V32Modem& modem, Iq sample) {
    V32Receiver& rx = modem.rx;
    rx.correlator.CorApdate(sample);
    // A second training finds the gain already right.
    if (rx.state != RxState::fill_equaliser && rx.awaited != RateSignal::r3) AdaptV32AGC(rx.agc);

    switch (rx.state) {
    case RxState::await_s: return await_s(modem);
    case RxState::confirm_s:
        if (--rx.countdown <= 0 && rx.correlator.CorRun()) await_s_bar(rx);
        return;
    case RxState::await_s_bar:
        if (--rx.countdown <= 0 && rx.correlator.CorDetSbar()) init_rx(rx);
        return;
    default:
        rx.symbols.timing.resample(sample, [&](Iq resampled) { rx.symbols.equaliser.V32EqFillDelay(resampled); });
        if (--rx.countdown == 0) start_training(modem);
    }
}

// ---- Decisions.

void RxBaud(SymbolReceiver& symbols) {
    symbols.timing.track();
    symbols.turn = symbols.carrier.correction();
    symbols.point = clipped(rotated(symbols.equaliser.V32EqForward(), symbols.turn), 0x5000);
}

void adapt_to(SymbolReceiver& symbols, Iq decided) {
    symbols.equaliser.V32EqUpdate(rotated(decided - symbols.point, conjugate(symbols.turn)));
    symbols.carrier.track(symbols.point, decided);
}

void average_error(SymbolReceiver& symbols, i32 squared_error) {
    symbols.error_average = sat32(i64{symbols.error_average} - symbols.error_average / 512 + squared_error);
}

PlainSymbol slice4(Iq point) { return {nearest_training_point(point)}; }

PlainSymbol slice_uc16(Iq point) {
    const int quadrant = quadrant_of(-point);
    const Iq folded = quarter_turns(-point, -quadrant);
    return {quadrant, (folded.q > 4 * trellis_unit) | (folded.i > 4 * trellis_unit) << 1};
}

// An uncoded symbol's bits: the first two from the turn since the last symbol, the others from its place in the
// quadrant.
u32 v32Decode(V32Receiver& rx, PlainSymbol symbol) {
    const u32 bits = dibit_of_turn[(symbol.quadrant - rx.last_quadrant) & 3] | symbol.inner_bits << 2;
    rx.last_quadrant = symbol.quadrant;
    return bits;
}

// Both return the symbol's bits, descrambled.
u32 decide_plain(V32Receiver& rx, int bits_per_symbol = 2) {
    const PlainSymbol symbol = bits_per_symbol == 2 ? slice4(rx.symbols.point) : slice_uc16(rx.symbols.point);
    average_error(rx.symbols, power(symbol.position() - rx.symbols.point));
    adapt_to(rx.symbols, symbol.position());
    return rx.descrambler.descramble(v32Decode(rx, symbol) & ((1 << bits_per_symbol) - 1), bits_per_symbol);
}

// Returns the index of the point decided `viterbi_delay` symbols ago.
u8 decide_trellis(V32Receiver& rx, int bits_per_symbol) {
    const SubsetDecisions decisions = slice_subsets(bits_per_symbol, rx.symbols.point);
    average_error(rx.symbols, rx.viterbi.add_compare_select(decisions));
    // A preamble's points are not in the constellation, and would pull the loops towards their neighbours.
    adapt_to(rx.symbols, rx.preamble.suspects() ? slice4(rx.symbols.point).position()
                                                : trellis_point(bits_per_symbol, decisions.nearest()));

    u8 index;
    rx.viterbi.trace_back(viterbi_delay, {&index, 1});
    return index;
}

// ---- TRN.

void train_two_point(V32Receiver& rx) {
    SymbolReceiver& symbols = rx.symbols;
    adapt_to(symbols, training_point(trn_point(rx.descrambler, false)));
    if (--rx.countdown > 0) return;

    // The calling modem's second training keeps the gains of its first.
    symbols.timing.lock(rx.awaited != RateSignal::r3);
    symbols.equaliser.step = 4096;
    symbols.carrier.proportional_gain = 2048;
    symbols.carrier.integral_gain = 16;
    symbols.carrier.jitter_gain = 0x4000;
    rx.enter(RxState::train_four_point, training_stage_symbols);
}

void train_four_point(V32Modem& modem) {
    V32Receiver& rx = modem.rx;
    adapt_to(rx.symbols, training_point(trn_point(rx.descrambler, true)));
    if (--rx.countdown == 0)
        rx.enter(RxState::train_on_decisions, modem.role == V32Role::loop_back ? 4096 : training_stage_symbols);
}

void DetectV32RateWord(V32Receiver& rx, RateSignal signal) {
    rx.awaited = signal;
    rx.words = {};
    rx.enter(RxState::await_rate_signal, signal >= RateSignal::r4 ? 128 : 8192);
}

void train_on_decisions(V32Receiver& rx) {
    decide_plain(rx);
    if (--rx.countdown > 0) return;
    if (rx.awaited != RateSignal::r1) rx.symbols.carrier.jitter_gain = 512;
    DetectV32RateWord(rx, rx.awaited);
}

// ---- Rate signals.

void LY2RemoteModemConnectRate(L1Context& ctx, V32RateWord word) {
    const u8 bytes[] = {static_cast<u8>(word), static_cast<u8>(word >> 8)};
    send_report(ctx, DpReplyId::PACKET_DP_MODEM_CONNECT_RATE, bytes);
}

// R1 is heard without this end's own echo, so the error it shows is taken as 3 dB too good.
V32RateWord bearable_after_r1(i32 error_average) {
    constexpr i32 margin_limit = 0x7D00000;
    return GetMseRateWord(error_average < margin_limit ? 2 * error_average : error_average);
}

void accept_rate_signal(L1Context& ctx, V32RateWord word) {
    V32Modem& modem = ctx.v32;
    V32Receiver& rx = modem.rx;
    modem.exchange.signal_heard = rx.awaited;
    modem.exchange.word_heard = word;
    if (rx.awaited <= RateSignal::r2) LY2RemoteModemConnectRate(ctx, word);
    if (rx.awaited == RateSignal::r4) start_preamble(modem, RateSignal::r5);

    if (rx.awaited == RateSignal::r1) {
        modem.exchange.bearable = bearable_after_r1(rx.symbols.error_average);
        rx.enter(RxState::idle);
    } else {
        rx.symbols.equaliser.step = 0;
        rx.symbols.carrier.jitter_gain = 0;
        rx.enter(RxState::await_ending);
    }
}

// A retrain that has been spoiled is left to run out of time, and is then tried again.
void lose_signal(L1Context& ctx) {
    ctx.v32.retrain_blocks_left > 0 ? ctx.v32.rx.enter(RxState::idle) : V32_Disconnect(ctx);
}

void await_rate_signal(L1Context& ctx) {
    V32Receiver& rx = ctx.v32.rx;
    if (const V32RateWord word = rx.words.find_rate_signal(decide_plain(rx)))
        accept_rate_signal(ctx, word);
    else if (--rx.countdown == 0)
        rx.awaited >= RateSignal::r4 ? InitV32RT(ctx) : lose_signal(ctx);
}

void SetRxDataParameters(L1Context& ctx, V32RateWord word) {
    V32Receiver& rx = ctx.v32.rx;
    rx.agreed = word;
    ctx.connect.modulation = word & word_bit::bis ? Modulation::v32bis : Modulation::v32;
    ctx.connect.maxRate = rate_of(word).code;
    rx.symbols.error_average = 0;
    rx.symbols.equaliser.step = 256;
    rx.symbols.carrier.proportional_gain = 1024;
    rx.viterbi = {};
    rx.preamble = {};
    rx.held.clear();
}

void await_ending(L1Context& ctx) {
    V32Modem& modem = ctx.v32;
    V32Receiver& rx = modem.rx;
    const V32RateWord word = rx.words.find_ending(decide_plain(rx));
    if (!word) return;

    SetRxDataParameters(ctx, word);
    if (modem.answering()) listen_for_aa(rx, 3);
    const int ones = rx.awaited >= RateSignal::r4 ? ones_after_renegotiation : ones_after_training;
    rx.enter(RxState::data, ones + (is_trellis_coded(word) ? viterbi_delay : 0));
    modem.exchange.ending_heard = true;
    modem.exchange.renegotiating = false;
    report_status(ctx, modem.role == V32Role::loop_back ? PumpStatus::analog_loopback : PumpStatus::connected, true);
}

// ---- Data.

// A decision that is no longer held back.
void release(L1Context& ctx, V32Receiver::HeldSymbol symbol) {
    V32Receiver& rx = ctx.v32.rx;
    const int count = rate_of(rx.agreed).bits_per_symbol;
    const u32 bits = is_trellis_coded(rx.agreed)
                         ? rx.descrambler.descramble(rx.unmapper.data_bits(symbol.decision), count)
                         : symbol.decision;
    if (symbol.data) UrtRxData(ctx.urt, count, bits);
}

// The coded data stopped where the preamble began, and the decoder's last decisions were traced back through the
// preamble's points, which lie on no path of the code. They are taken again from the path that was best at the
// data's last symbol, and stand in for the oldest of those held.
void end_coded_data(L1Context& ctx) {
    V32Receiver& rx = ctx.v32.rx;
    std::array<u8, viterbi_delay> last;
    rx.viterbi.trace_back(0, last, rx.held.size());
    for (int n = 0; n < viterbi_delay; ++n) release(ctx, {last[n], rx.held[n].data});
}

// The far end opens a renegotiation straight after its data. Until the detector has seen the whole preamble, its
// symbols are decided as data; those decisions are held back, and dropped once the preamble is certain.
void receive_data(L1Context& ctx) {
    V32Modem& modem = ctx.v32;
    V32Receiver& rx = modem.rx;
    const bool preamble = rx.preamble.DetectRRPreamble(rx.symbols.point, modem.role == V32Role::calling ? 2 : 0);
    const int count = rate_of(rx.agreed).bits_per_symbol;
    const bool coded = is_trellis_coded(rx.agreed);
    rx.held.push({static_cast<u8>(coded ? decide_trellis(rx, count) : decide_plain(rx, count)), rx.countdown == 0});
    if (rx.countdown > 0) --rx.countdown;

    if (preamble) {
        // A run of data that the preamble's points happened to continue is data all the same.
        while (rx.held.size() > whole_preamble_symbols) release(ctx, rx.held.pop());
        if (coded) end_coded_data(ctx);
        rx.held.clear();
        DetectV32RateWord(rx, modem.exchange.renegotiating ? RateSignal::r5 : RateSignal::r4);
        report_status(ctx, PumpStatus::renegotiating);
        return;
    }
    while (rx.held.size() > rx.preamble.suspect_symbols()) release(ctx, rx.held.pop());
}

void receive_symbol(L1Context& ctx) {
    V32Receiver& rx = ctx.v32.rx;
    if (rx.state == RxState::train_two_point) rx.symbols.timing.gather_reference();
    RxBaud(rx.symbols);
    switch (rx.state) {
    case RxState::train_two_point: return train_two_point(rx);
    case RxState::train_four_point: return train_four_point(ctx.v32);
    case RxState::train_on_decisions: return train_on_decisions(rx);
    case RxState::await_rate_signal: return await_rate_signal(ctx);
    case RxState::await_ending: return await_ending(ctx);
    case RxState::data: return receive_data(ctx);
    default: return;
    }
}

// ---- Watching the line, sample by sample.

// -45 dBm to come on, -48 dBm to stay on.
bool v32EnergyOn(const V32Modem& modem) {
    constexpr i32 on_level = 38098 / 2, off_level = 19894 / 2;
    const V32Receiver& rx = modem.rx;
    const bool starting =
        rx.state == RxState::await_ending || (rx.state == RxState::await_rate_signal && rx.awaited == RateSignal::r1);
    if (!starting && rx.state != RxState::data) return true;
    return rx.line_energy >= (starting && modem.retrains == 0 && rx.awaited < RateSignal::r4 ? on_level : off_level);
}

// The calling modem asks for a retrain with AA and the answering modem with AC; S amid TRN is a fresh start of it.
void watch_line(L1Context& ctx, i32 sample) {
    V32Modem& modem = ctx.v32;
    V32Receiver& rx = modem.rx;
    const int repeating = rx.repetition.run(sample);
    if (!v32EnergyOn(modem)) {
        lose_signal(ctx);
    } else if (rx.state <= RxState::await_rate_signal) {
        if (repeating > 128 && rx.awaited < RateSignal::r4) listen_for_s(rx);
    } else if (rx.state == RxState::data && modem.role == V32Role::calling) {
        if (repeating > 256) InitV32RT(ctx);
    } else if (rx.state == RxState::data && modem.answering()) {
        if (Detect_AA(rx.tones, sample, 768)) retrain_on_aa(ctx);
    }
}

}  // namespace

void listen_for_s(V32Receiver& rx, int deaf_samples) {
    rx.correlator = {};
    rx.repetition = {};
    rx.enter(RxState::await_s, deaf_samples);
}

void rx(L1Context& ctx, i32 sample) {
    V32Receiver& rx = ctx.v32.rx;
    rx.line_energy += (sample * sample - rx.line_energy) >> 10;
    const Iq baseband = RunAGC_R(rx.agc, rx.demodulator.run(sample));

    if (rx.state == RxState::idle) return;
    if (rx.state < RxState::await_s) return receive_tones(ctx, sample);
    if (rx.state < RxState::train_two_point) return find_training(ctx.v32, baseband);

    rx.symbols.timing.resample(baseband, [&](Iq resampled) {
        rx.symbols.equaliser.V32EqFillDelay(resampled);
        rx.symbols.baud_phase = (rx.symbols.baud_phase + 1) % samples_per_symbol;
        if (rx.symbols.baud_phase == 0) receive_symbol(ctx);
    });
    if (rx.state >= RxState::train_two_point) watch_line(ctx, sample);
}

}  // namespace k41::pump::v32
