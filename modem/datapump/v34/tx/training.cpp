// The training signals of phases 3 and 4 (10.1.3 of V.34), and the time-outs that the transmitter arms as it sends
// them.
#include "modem/common/const_math.h"
#include "modem/datapump/shell/pump.h"
#include "modem/datapump/v34/coding/constellation.h"

namespace k41::pump {
namespace {

constexpr u32 ones = ~0u;
constexpr int j_symbols = 8;
constexpr int line_amplitude = 10880;  // of MD and PP: the power of the other signals

template <int Steps>
constexpr auto circle = circle_points<Steps>(line_amplitude);

// Two interleaved chirps, each of half the period.
PackedCplx16 CZgenr(int n, int period) {
    constexpr int steps = md_long_period / 2;
    const int m = n % period / 2;
    return circle<steps>[m * (m + n % 2 + period / 4) * (md_long_period / period) % steps];
}

void send_at_line_level(V34TxRecord& tx, PackedCplx16 x) { tx.symbols[tx.symbol_count++] = x; }

void arm_timer(V34TxRecord& tx, Duration time, int round_trips, RetrainType on_expiry) {
    tx.phase_timer = (time.at(SmblRate[tx.params.symbol_rate]) + round_trips * tx.timeout_base) / v34_block_symbols;
    tx.retrain_type = on_expiry;
}

void send_trn(V34TxRecord& tx, bool four_point) {
    if (tx.event == V34RxEvent::trained) next_row(tx);
    tx.scale = training_scale(four_point);
    tx.quadrant = 0;  // TRN is not differentially encoded
    send_training_bits(tx, training_bits(four_point), ones);
}

void start_trn(V34TxRecord& tx, bool four_point) {
    tx.scrambler = tx.quadrant = 0;
    tx.scale = training_scale(four_point);
    if (tx.event == V34RxEvent::trained) return SeqCtrl(tx.seq, SEQ_ENTER_NEXT_RUN, tx.seq.position + 2);
    tx.event = V34RxEvent::sending_trn;
    send_trn(tx, four_point);
}

// True after the pattern's last symbol.
bool send_pattern(V34TxRecord& tx, u16 pattern) {
    send_training_bits(tx, 2, pattern >> 2 * tx.step);
    tx.step = (tx.step + 1) % j_symbols;
    return tx.step == 0;
}

}  // namespace

// 10.1.3.6 of V.34.
PackedCplx16 pp_symbol(int n) { return circle<12>[pp_twelfths(n)]; }

void send_training_bits(V34TxRecord& tx, int count, u32 bits) {
    send_symbol(tx, STRN(Scrambler32(count, scrambler_of(tx.calling), bits, tx.scrambler), tx.quadrant));
}

void transmit_block(V34TxRecord& tx) {
    for (tx.symbol_count = 0; tx.symbol_count < v34_block_symbols;) SeqRun(tx, tx.seq);
    Transmitter1(tx.symbols, tx.modulator, tx.samples);
}

// clang-format off
void InitCMTimerS(V34TxRecord& tx)    { arm_timer(tx, 3200_ms, 2, RetrainType::v34); }
void InitCMTimerJ(V34TxRecord& tx)    { arm_timer(tx,  800_ms, 1, RetrainType::call_phase4); }
void InitCMTimerNonJ(V34TxRecord& tx) { arm_timer(tx, 2800_ms, 2, RetrainType::v34); }
void InitAMTimerJ(V34TxRecord& tx)    { arm_timer(tx,  800_ms, 1, RetrainType::answer_phase3); }
void InitAMTimerPh3(V34TxRecord& tx)  { arm_timer(tx, 3000_ms, 2, RetrainType::answer_phase3); }
void InitAMTimerS(V34TxRecord& tx)    { arm_timer(tx,  200_ms, 1, RetrainType::answer_phase4); }
void InitAMTimerData(V34TxRecord& tx) { arm_timer(tx, 2800_ms, 3, RetrainType::v34); }
void InitRRTimer(V34TxRecord& tx)     { arm_timer(tx, 2800_ms, 3, tx.retrain_type); }
// clang-format on

void SendSilince(V34TxRecord& tx) { send_at_line_level(tx, {}); }

// Completes the 70 ms of silence that phase 2 began.
void pause_before_s(V34TxRecord& tx) {
    if (tx.seq.count == until_moved) SeqCtrl(tx.seq, SEQ_SET_COUNT, (37_ms).at(SmblRate[tx.params.symbol_rate]));
    SendSilince(tx);
}

void Send_None(V34TxRecord& tx) {
    if (tx.event == V34RxEvent::j_received) next_row(tx);
    SendSilince(tx);
}

void Init_S(V34TxRecord& tx) {
    tx.scale = training_scale(true);
    send_symbol(tx, tx.s_point = in_signal_units({1, 1}));
}

void Init_S_(V34TxRecord& tx) { send_symbol(tx, tx.s_point = in_signal_units({-1, -1})); }

void Send_S_S(V34TxRecord& tx) { send_symbol(tx, tx.s_point = cplx16(-tx.s_point.re, tx.s_point.im)); }

void Init_MD(V34TxRecord& tx) {
    constexpr int rows_to_pp = 6;
    if (tx.md_duration == 0) return SeqCtrl(tx.seq, SEQ_ENTER_NEXT_RUN, tx.seq.position + rows_to_pp);
    tx.event = V34RxEvent::sending_md;
    tx.md_end = tx.modulator.echo.written + tx.symbol_count + tx.md_duration;
    tx.step = 0;
}

void Send_MD(V34TxRecord& tx) {
    const bool in_gap = !tx.short_echo && tx.step >= tx.md_duration - md_gap_symbols;
    send_at_line_level(tx, in_gap ? PackedCplx16{} : CZgenr(tx.step, tx.short_echo ? md_long_period : md_short_period));
    if (++tx.step == tx.md_duration) next_row(tx);
}

void Init_PP(V34TxRecord& tx) {
    tx.step = 0;
    Send_PP(tx);
}

void Send_PP(V34TxRecord& tx) { send_at_line_level(tx, pp_symbol(tx.step++)); }

void Init_TRN(V34TxRecord& tx) { start_trn(tx, true); }
void Send_TRN(V34TxRecord& tx) { send_trn(tx, true); }
void init_phase4_trn(V34TxRecord& tx) { start_trn(tx, tx.four_point); }
void send_phase4_trn(V34TxRecord& tx) { send_trn(tx, tx.four_point); }

void Init_J(V34TxRecord& tx) {
    tx.step = 0;
    SeqCtrl(tx.seq, SEQ_SET_AUX, -1);
    send_pattern(tx, j_four_point);
}

// With deep buffering the calling modem's receiver cuts J short by the sequencer's timer, ahead of S-bar. The event
// then still says that the echo cancellers have trained, which would end the TRN that follows before it began.
void Send_J(V34TxRecord& tx) {
    if (!send_pattern(tx, j_four_point)) return;
    if (tx.event == V34RxEvent::s_received) return next_row(tx);
    if (tx.calling && tx.seq.auxCount == 0) {
        tx.event = V34RxEvent::none;
        next_row(tx);
    }
}

void Init_J_(V34TxRecord& tx) {
    tx.step = 0;
    Send_J_(tx);
}

void Send_J_(V34TxRecord& tx) { send_pattern(tx, j_prime); }

}  // namespace k41::pump
