// What a V.32 modem sends, symbol by symbol. Each state returns its next symbol and decides whether it was its last.
#include "modem/datapump/lowspeed/v32/states.h"

namespace k41::pump::v32 {
namespace {

constexpr Iq nothing{};

bool is_last(V32Transmitter& tx) { return --tx.counter <= 0; }

// Counts a symbol off, and moves on after the last.
void then(V32Transmitter& tx, TxState next, int symbols = 0) {
    if (is_last(tx)) tx.enter(next, symbols);
}

// A state of an even length opens with `first`, so that one such state after another is a phase reversal.
Iq alternate(const V32Transmitter& tx, TrainingPoint first, TrainingPoint second) {
    return training_point(tx.counter % 2 == 0 ? first : second);
}

int round_trip_symbols(const V32Modem& modem) { return modem.exchange.round_trip / samples_per_symbol; }

// ---- The tones.

Iq send_lead_in(L1Context& ctx) {
    then(ctx.v32.tx, TxState::aa, tone_limit);
    return nothing;
}

Iq send_aa(L1Context& ctx) {
    then(ctx.v32.tx, TxState::cc);
    return training_point(point_a);
}

Iq send_cc(L1Context&) { return training_point(point_c); }

Iq await_aa(L1Context& ctx) {
    if (is_last(ctx.v32.tx)) {
        ctx.v32.rx.enter(RxState::idle);
        if (ctx.connect.startup == StartupKind::automode)
            Pn2330AnsFallbackToFsk(ctx);
        else
            V32_Disconnect(ctx);
    }
    return nothing;
}

Iq send_ac_until_aa(L1Context& ctx) {
    V32Transmitter& tx = ctx.v32.tx;
    const Iq symbol = alternate(tx, point_a, point_c);
    if (--tx.counter % 2 == 0 && ctx.v32.exchange.aa_heard) tx.enter(TxState::ac, 128);
    return symbol;
}

Iq send_ac(L1Context& ctx) {
    V32Transmitter& tx = ctx.v32.tx;
    const Iq symbol = alternate(tx, point_a, point_c);
    if (is_last(tx)) {
        tx.enter(TxState::ca, tone_limit);
        ctx.v32.rx.enter(RxState::await_cc);
        InitEc(ctx);
    }
    return symbol;
}

Iq send_ca(L1Context& ctx) {
    const Iq symbol = alternate(ctx.v32.tx, point_c, point_a);
    then(ctx.v32.tx, TxState::ac_again, round_trip_symbols(ctx.v32) & ~1);
    return symbol;
}

// Until the calling modem has fallen silent, as it will within a round trip.
Iq send_ac_again(L1Context& ctx) {
    constexpr int gap_symbols = 16;
    V32Transmitter& tx = ctx.v32.tx;
    const Iq symbol = alternate(tx, point_a, point_c);
    if (is_last(tx) || ctx.v32.rx.state == RxState::idle) tx.enter(TxState::gap, gap_symbols);
    return symbol;
}

// ---- Training.

Iq send_gap(L1Context& ctx) {
    then(ctx.v32.tx, TxState::s, s_symbols);
    return nothing;
}

// S is made longer by a round trip, to outlast the echoes of R1 at the far end.
Iq await_r1(L1Context& ctx) {
    V32Modem& modem = ctx.v32;
    if (modem.exchange.signal_heard == RateSignal::r1) {
        modem.tx.enter(TxState::s, s_symbols + (std::max(0, round_trip_symbols(modem) - 100) & ~1));
        modem.echo.step = V32EchoCanceller::coarse;
    }
    return nothing;
}

Iq await_r2(L1Context& ctx) {
    V32Modem& modem = ctx.v32;
    if (modem.exchange.signal_heard == RateSignal::r2) {
        modem.tx.enter(TxState::s, s_symbols);
        modem.echo.output_on = true;
    }
    return nothing;
}

Iq send_s(L1Context& ctx) {
    V32Modem& modem = ctx.v32;
    const Iq symbol = alternate(modem.tx, point_c, point_d);
    if (is_last(modem.tx)) {
        modem.tx.enter(TxState::s_bar, s_bar_symbols);
        modem.echo.step = V32EchoCanceller::frozen;
        modem.echo.output_on = true;
    }
    return symbol;
}

Iq send_s_bar(L1Context& ctx) {
    V32Transmitter& tx = ctx.v32.tx;
    const Iq symbol = alternate(tx, point_a, point_b);
    tx.scrambler.reset();
    if (is_last(tx)) {
        tx.enter(TxState::trn_two_point, two_point_symbols);
        ctx.v32.echo.far_loop = {};
    }
    return symbol;
}

void start_four_point_trn(V32Modem& modem) {
    V32Transmitter& tx = modem.tx;
    if (tx.signal == RateSignal::r1) {
        // The second TRN, sent while the calling modem sends R2, which the least step averages out. The canceller
        // keeps that step from here on.
        tx.enter(TxState::trn_four_point, 4096);
        modem.echo.step = V32EchoCanceller::least;
        return;
    }
    tx.enter(TxState::trn_four_point, modem.answering() ? 8192 : 8164);
    // The answering modem's far echo comes back a round trip into its TRN; the calling modem waits for its far section
    // to estimate one.
    tx.coarse_echo_symbols = modem.answering() ? 2044 + round_trip_symbols(modem) : V32Transmitter::unmarked;
    modem.echo.step = V32EchoCanceller::coarse;
}

Iq send_trn_two_point(L1Context& ctx) {
    V32Transmitter& tx = ctx.v32.tx;
    if (is_last(tx)) start_four_point_trn(ctx.v32);
    return training_point(trn_point(tx.scrambler, false));
}

void TransmitRateWord(V32Transmitter& tx, RateSignal signal, V32RateWord word) {
    constexpr int fewest_words = 8;
    tx.signal = signal;
    tx.word = has_rate(word) ? word : word & ~word_bit::bis;
    tx.words_left = fewest_words;
    tx.enter(TxState::rate_signal, symbols_per_word);
}

void await_training(V32Receiver& rx, RateSignal awaited) {
    rx.awaited = awaited;
    listen_for_s(rx);
}

void end_training(V32Modem& modem) {
    constexpr i32 data_far_loop_gain = 0x40000;
    V32Transmitter& tx = modem.tx;
    const V32Exchange& heard = modem.exchange;
    if (tx.signal != RateSignal::r1) modem.echo.step = V32EchoCanceller::frozen;
    if (modem.role == V32Role::loop_back) {
        TransmitRateWord(tx, RateSignal::r2, modem.offer);
    } else if (modem.role == V32Role::calling) {
        modem.echo.far_loop.settle(data_far_loop_gain);
        TransmitRateWord(tx, RateSignal::r2, modem.offer & heard.bearable & heard.word_heard);
        await_training(modem.rx, RateSignal::r3);
    } else if (tx.signal == RateSignal::none) {
        modem.echo.far_loop.settle(0);
        TransmitRateWord(tx, RateSignal::r1, modem.offer);
        await_training(modem.rx, RateSignal::r2);
    } else {
        TransmitRateWord(tx, RateSignal::r3,
                         MaxRateWord(GetMseRateWord(modem.rx.symbols.error_average) & heard.word_heard));
    }
}

// Only a round trip of more than about 3300 symbols reaches into the answering modem's second TRN. The far loop then
// starts there, and its gain falls in steps counted from the round trip.
void step_far_loop(V32Modem& modem) {
    constexpr struct {
        int count;  // plus the round trip, less 64 symbols
        i32 gain;
    } far_loop_steps[] = {{8036, 0x200000}, {7908, 0x80000}, {7396, 0x40000}};
    if (modem.tx.signal != RateSignal::r1) return;
    const int mark = round_trip_symbols(modem) - 64;
    for (const auto& [count, gain] : far_loop_steps)
        if (modem.tx.counter == count - mark) modem.echo.far_loop.proportional_gain = gain;
}

Iq send_trn_four_point(L1Context& ctx) {
    V32Modem& modem = ctx.v32;
    V32Transmitter& tx = modem.tx;
    tx.quadrant = trn_point(tx.scrambler, true);
    step_far_loop(modem);
    constexpr int coarse_symbols_after_far_echo = 2081;
    if (tx.coarse_echo_symbols == V32Transmitter::unmarked && modem.echo.far_echo_estimated())
        tx.coarse_echo_symbols = coarse_symbols_after_far_echo;
    if (tx.coarse_echo_symbols > 0 && --tx.coarse_echo_symbols == 0) modem.echo.step = V32EchoCanceller::fine;
    if (is_last(tx)) end_training(modem);
    return training_point(tx.quadrant);
}

// ---- Rate signals and data.

Iq plain_point(V32Transmitter& tx, u32 bits, int count) {
    const u32 line = tx.scrambler.scramble(bits, count);
    tx.quadrant = (tx.quadrant + turn_of_dibit[line & 3]) & 3;
    return PlainSymbol{tx.quadrant, count == 2 ? PlainSymbol::training_bits : static_cast<int>(line >> 2)}.position();
}

Iq next_of_word(V32Transmitter& tx) {
    if (tx.counter == 0) tx.counter = symbols_per_word;
    const Iq symbol = plain_point(tx, tx.word >> 2 * (symbols_per_word - tx.counter), 2);
    if (--tx.counter == 0 && tx.words_left > 0) --tx.words_left;
    return symbol;
}

bool words_are_sent(const V32Transmitter& tx) { return tx.counter == 0 && tx.words_left == 0; }

bool is_answered(const V32Modem& modem) {
    const RateSignal heard = modem.exchange.signal_heard;
    switch (modem.tx.signal) {
    case RateSignal::r2: return heard == (modem.role == V32Role::loop_back ? RateSignal::r2 : RateSignal::r3);
    case RateSignal::r3: return modem.exchange.ending_heard || !has_rate(modem.tx.word);
    case RateSignal::r4: return heard == RateSignal::r5;
    case RateSignal::r5: return true;
    default: return false;
    }
}

Iq send_rate_signal(L1Context& ctx) {
    constexpr int cleardown_words = 8;
    V32Modem& modem = ctx.v32;
    V32Transmitter& tx = modem.tx;
    const Iq symbol = next_of_word(tx);
    if (tx.signal == RateSignal::r1 && modem.exchange.s_heard) {
        tx.enter(TxState::await_r2);
    } else if (words_are_sent(tx) && is_answered(modem)) {
        tx.word = MaxRateWord(tx.word & modem.exchange.word_heard) | word_bit::ending;
        tx.words_left = has_rate(tx.word) ? 1 : cleardown_words;
        tx.enter(TxState::ending);
    }
    return symbol;
}

Iq send_ending(L1Context& ctx) {
    V32Transmitter& tx = ctx.v32.tx;
    const Iq symbol = next_of_word(tx);
    if (!words_are_sent(tx)) return symbol;

    if (has_rate(tx.word)) {
        tx.encoder = {};
        tx.ones_left = tx.signal >= RateSignal::r4 ? ones_after_renegotiation : ones_after_training;
        tx.enter(TxState::data);
    } else {
        tx.enter(TxState::silent);
        report_status(ctx, PumpStatus::disconnected);
    }
    return symbol;
}

Iq send_data(L1Context& ctx) {
    V32Transmitter& tx = ctx.v32.tx;
    const int count = rate_of(tx.word).bits_per_symbol;
    const u32 bits = tx.ones_left > 0 ? ~0u : UrtTxData(ctx.urt, count);
    if (tx.ones_left > 0) --tx.ones_left;
    if (!is_trellis_coded(tx.word)) return plain_point(tx, bits, count);
    return trellis_point(count, tx.encoder.encode(tx.scrambler.scramble(bits, count)));
}

// ---- Renegotiation: AA then CC from the calling modem, AC then CA from the answering one.

Iq preamble_point(const V32Modem& modem) { return alternate(modem.tx, point_a, modem.answering() ? point_c : point_a); }

Iq send_preamble(L1Context& ctx) {
    const Iq symbol = preamble_point(ctx.v32);
    then(ctx.v32.tx, TxState::preamble_reversed, reversed_preamble_symbols);
    return symbol;
}

Iq send_preamble_reversed(L1Context& ctx) {
    V32Transmitter& tx = ctx.v32.tx;
    const Iq symbol = -preamble_point(ctx.v32);
    if (is_last(tx)) {
        tx.quadrant = nearest_training_point(symbol);
        tx.scrambler.reset();
        TransmitRateWord(tx, tx.signal, tx.word);
    }
    return symbol;
}

Iq next_symbol(L1Context& ctx) {
    switch (ctx.v32.tx.state) {
    case TxState::silent: break;
    case TxState::lead_in: return send_lead_in(ctx);
    case TxState::aa: return send_aa(ctx);
    case TxState::cc: return send_cc(ctx);
    case TxState::await_r1: return await_r1(ctx);
    case TxState::await_aa: return await_aa(ctx);
    case TxState::ac_until_aa: return send_ac_until_aa(ctx);
    case TxState::ac: return send_ac(ctx);
    case TxState::ca: return send_ca(ctx);
    case TxState::ac_again: return send_ac_again(ctx);
    case TxState::gap: return send_gap(ctx);
    case TxState::await_r2: return await_r2(ctx);
    case TxState::s: return send_s(ctx);
    case TxState::s_bar: return send_s_bar(ctx);
    case TxState::trn_two_point: return send_trn_two_point(ctx);
    case TxState::trn_four_point: return send_trn_four_point(ctx);
    case TxState::rate_signal: return send_rate_signal(ctx);
    case TxState::ending: return send_ending(ctx);
    case TxState::data: return send_data(ctx);
    case TxState::preamble: return send_preamble(ctx);
    case TxState::preamble_reversed: return send_preamble_reversed(ctx);
    }
    return nothing;
}

Shaping shaping_of(TxState state) {
    if (state == TxState::aa || state == TxState::cc) return Shaping::tone;
    return state >= TxState::ac_until_aa && state <= TxState::ac_again ? Shaping::alternating_tone : Shaping::pulse;
}

}  // namespace

void start_preamble(V32Modem& modem, RateSignal signal) {
    modem.exchange.renegotiating = true;
    if (signal == RateSignal::r4) modem.exchange.signal_heard = RateSignal::none;
    modem.tx.signal = signal;
    modem.tx.word = modem.offer & GetMseRateWord(modem.settled_error);
    modem.tx.enter(TxState::preamble, preamble_symbols);
}

i32 tx(L1Context& ctx) {
    V32Transmitter& tx = ctx.v32.tx;
    const int phase = tx.sample_phase;
    tx.sample_phase = (phase + 1) % samples_per_symbol;
    if (phase == 0) {
        tx.shaping = shaping_of(tx.state);
        tx.symbol = next_symbol(ctx);
        if (tx.shaping == Shaping::pulse) ctx.v32.echo.EcBufferUpdate(tx.modulator.load(tx.symbol));
    }
    if (tx.shaping == Shaping::pulse) return tx.modulator.Subfilt(phase);
    return tx.modulator.Modulator(tx.symbol, tx.shaping == Shaping::alternating_tone);
}

}  // namespace k41::pump::v32
