// What the analog modem sends under V.90. Most of the signals are V.34's; the handlers here add the messages.
#include "modem/datapump/pcm/receive_states.h"
#include "modem/datapump/pcm/v90/v90.h"
#include "modem/datapump/v34/coding/constellation.h"

namespace k41::pump {
namespace {

constexpr i32 trn_symbols = 2561, trn_symbols_with_stored_taps = 513;

// From this error on, a bit of each frame is better spent on keeping the signal away from DC.
constexpr int least_mse_for_shaping = 190;

V9xPcmModem& modem_of(V34TxRecord& tx) { return tx.owner->pcm; }

// Point set, scale and bits per symbol have to change together, as the senders below take
// bits_per_symbol from the modem.
void choose_points(V34TxRecord& tx, bool sixteen) {
    tx.four_point = !sixteen;
    tx.scale = training_scale(tx.four_point);
    modem_of(tx).bits_per_symbol = training_bits(tx.four_point);
}

void send_frame_symbol(V34TxRecord& tx) {
    V9xPcmModem& modem = modem_of(tx);
    send_training_bits(tx, modem.bits_per_symbol, modem.frame.next_bits(modem.bits_per_symbol));
}

void Send_Silence(V34TxRecord& tx) { send_symbol(tx, {}); }

void InitEchoTrn(V34TxRecord& tx) {
    V9xPcmModem& modem = modem_of(tx);
    Init_TRN(tx);
    modem.echo_peak = peak_magnitude(modem.front.samples);
    v90SwitchEchoCancellerToAdaptiveMode(modem, 5000);
    // With stored echo taps, TRN is cut to 513 symbols from 2561. The count is set after skip_to,
    // so that it replaces the row's own.
    if (quick_connect(modem) && (modem.profile.flags & QcProfileImage::has_echo_taps)) {
        skip_to(tx.seq, Send_TRN);
        tx.seq.savedCount = trn_symbols_with_stored_taps;
    }
}

void initJa(V34TxRecord& tx) {
    V9xPcmModem& modem = modem_of(tx);
    modem.dil_request = v9xDILdescriptorInit(stored_profile(modem));
    copyJaDataToTxBuff(modem.frame, modem.dil_request);
    // Comes before the count below, which divides by bits_per_symbol. At 2 bits a symbol, a Ja of
    // 400 bits takes 200 symbols, and the front end's delay is added to that.
    choose_points(tx, false);
    expect_within(modem, 1500_ms);
    v90SwitchEchoCancellerToAdaptiveMode(modem, 3000);
    // No answer can come until the first Ja has left the front end, so the canceller can learn until then.
    SeqCtrl(tx.seq, SEQ_SET_AUX,
            modem.frame.length() / modem.bits_per_symbol + v34_block_symbols * tx.owner->afeConfig.tx_delay_blocks);
}

void sendJa_once(V34TxRecord& tx) {
    V9xPcmModem& modem = modem_of(tx);
    send_frame_symbol(tx);
    if (tx.seq.auxCount != 0) return;
    // The canceller is frozen before the receiver leaves rxIdle to look for Sd, so that it does
    // not adapt to the far end's signal. The gain may adapt from now on, unless the stored one is
    // in use.
    modem.echo_adapts = false;
    modem.diagnostics.echo_loss = wrap16(GetEchoLoss(tx.modulator.echo.filters, tx.modulator.gain));
    modem.front.gain_adapts = !quick_connect(modem);
    next_row(modem);
    next_row(tx);
}

void sendJa(V34TxRecord& tx) { send_frame_symbol(tx); }

void sendS_onState(V34TxRecord& tx) {
    Send_S_S(tx);
    // S stops only where its point has a negative real part, so that it ends on a whole period
    // even if the count reaches 0 in the middle of one.
    const bool period_ends = tx.s_point.re < 0;
    if (tx.seq.auxCount == 0 && period_ends) next_row(tx);
}

void initCPt(V34TxRecord& tx) {
    V9xPcmModem& modem = modem_of(tx);
    choose_points(tx, modem.jd.sixteen_points);
    // The comparison becomes the redundancy: 0 for an mse of 189, 1 for 190. If no constellation
    // will do, a fixed one is sent so that the far end can still carry on to Ri, where rxRi gives
    // up PCM.
    if (!design_training_constellation(modem, modem.mse >= least_mse_for_shaping, default_shaping)) {
        v9xSetFixedConstellation(modem.constellation);
        modem.flags.unfit_for_pcm = true;
    }
    copyCPDataToTxBuff(modem.frame, modem.constellation, modem.cp);
}

void Init_DIL(V34TxRecord& tx) {
    // Passes over the silence and the S that follows it, as rxJd_Bar passes over the DIL.
    if (stored_profile(modem_of(tx))) skip_to(tx.seq, initCPt);
}

void Init_SCR(V34TxRecord& tx) {
    const V9xPcmModem& modem = modem_of(tx);
    choose_points(tx, modem.flags.renegotiating ? modem.jd.sixteen_points_in_renegotiation : modem.jd.sixteen_points);
}

void Send_SCR(V34TxRecord& tx) { send_training_bits(tx, modem_of(tx).bits_per_symbol, ~0u); }

void initCP(V34TxRecord& tx) {
    V9xPcmModem& modem = modem_of(tx);
    modem.cp.acknowledge = false;
    // A false result means that a retrain has been asked for. The old frame then stays in the
    // buffer until must_retrain acts on it.
    if (design_data_constellation(modem)) copyCPDataToTxBuff(modem.frame, modem.constellation, modem.cp);
}

void initCP_bar(V34TxRecord& tx) {
    V9xPcmModem& modem = modem_of(tx);
    // The constellation is not designed again, so this CP repeats the previous one apart from the
    // acknowledgement.
    modem.cp.acknowledge = true;
    copyCPDataToTxBuff(modem.frame, modem.constellation, modem.cp);
}

void initCPs(V34TxRecord& tx) {
    V9xPcmModem& modem = modem_of(tx);
    modem.cp.acknowledge = false;
    copyCPsDataToTxBuff(modem.frame, modem.constellation, modem.cp);
}

void initCPs_bar(V34TxRecord& tx) {
    V9xPcmModem& modem = modem_of(tx);
    modem.cp.acknowledge = true;
    copyCPsDataToTxBuff(modem.frame, modem.constellation, modem.cp);
    // The far end is about to fall silent by agreement. Left on, the watch would make react_to
    // idle the receiver and start the retrain timer.
    modem.front.watches_for_silence = false;
}

void sendCP(V34TxRecord& tx) {
    V9xPcmModem& modem = modem_of(tx);
    send_frame_symbol(tx);
    // A CP is not broken off, so an answer that comes in the middle of one waits for its end.
    if (!modem.frame.at_end()) return;
    // When cp_answered is set, the || leaves cp_acknowledged alone. If both MPs arrive during the
    // first CP, that CP uses up the answer, and the acknowledgement is still there to end the
    // acknowledging CP after one full frame.
    if (std::exchange(modem.flags.cp_answered, false) || std::exchange(modem.flags.cp_acknowledged, false))
        next_row(tx);
}

// clang-format off
#define S_AND_S_BAR \
    SEQ_ROW(Init_S, 1),     SEQ_ROW(Send_S_S, 127), \
    SEQ_ROW(Init_S_, 1),    SEQ_ROW(Send_S_S, 15)

// The receiver drives these rows: rxMPinit or the end of rxSilence ends SCR, rxMP ends the first
// CP, and rxMP_Bar ends the second.
#define SCR_TO_DATA \
    SEQ_ROW(Init_SCR, 1),   SEQ_ROW(Send_SCR, until_moved), \
    SEQ_ROW(initCP, 1),     SEQ_ROW(sendCP, until_moved),   \
    SEQ_ROW(initCP_bar, 1), SEQ_ROW(sendCP, until_moved),   \
    SEQ_ROW(Init_E, 1),     SEQ_ROW(Send_E, 5), SEQ_ROW(Send_E, 4), \
    SEQ_ROW(Init_B1, 1),    SEQ_ROW(Send_B1, until_moved),  \
    SEQ_ROW(Send_Data, until_moved)

// The rows keep step with the receiver's table. v90_before_sd and v90_during_dil read the position
// as a stage of training, so a row that is moved may change what they report.
constexpr V34TxRow tx_ph34v90tbl[] = {
    SEQ_ROW(Send_Silence, 0),                // its length depends on phase 2
    S_AND_S_BAR,
    SEQ_ROW(Init_PP, 1),     SEQ_ROW(Send_PP, 287),
    SEQ_ROW(InitEchoTrn, 1), SEQ_ROW(Send_TRN, trn_symbols),
    SEQ_ROW(initJa, 1),      SEQ_ROW(sendJa_once, until_moved),
    SEQ_ROW(sendJa, until_moved),            // until Sd-bar
    SEQ_ROW(Send_Silence, until_moved),      // until Jd
    SEQ_ROW(Init_S, 1),      SEQ_ROW(sendS_onState, until_moved),
    SEQ_ROW(Init_S_, 1),     SEQ_ROW(Send_S_S, 15),
    SEQ_ROW(Init_DIL, 1),
    SEQ_ROW(Send_Silence, until_moved),      // until the DIL has been analysed
    S_AND_S_BAR,
    SEQ_ROW(initCPt, 1),     SEQ_ROW(sendCP, until_moved),
    SCR_TO_DATA,
};

constexpr V34TxRow renegotiation[] = {
    S_AND_S_BAR,
    SCR_TO_DATA,
};

// Both CPs exchanges end through cp_answered, the first set by rxMP and the second by rxEdSilence.
constexpr V34TxRow renegotiation_with_silence[] = {
    S_AND_S_BAR,
    SEQ_ROW(Init_SCR, 1),    SEQ_ROW(Send_SCR, until_moved),
    SEQ_ROW(initCPs, 1),     SEQ_ROW(sendCP, until_moved),
    SEQ_ROW(initCPs_bar, 1), SEQ_ROW(sendCP, until_moved),
    SCR_TO_DATA,                             // the first SCR trains the echo canceller
};
// clang-format on

constexpr int row_of(void (*handler)(V34TxRecord&)) {
    // Finds the first row with the handler, so it suits handlers that occur once in the table, as
    // the three used below do.
    return static_cast<int>(std::ranges::find(tx_ph34v90tbl, handler, &V34TxRow::handler) - tx_ph34v90tbl);
}

bool training_within(const V9xPcmModem& modem, int first_row, int last_row) {
    const auto& seq = modem.ctx->v34.tx.seq;
    // The table is checked as well, because the same position in a renegotiation table stands for
    // another signal. Both limits are included.
    return seq.runs(tx_ph34v90tbl) && seq.position >= first_row && seq.position <= last_row;
}

}  // namespace

void start_v90_transmitter(V34TxRecord& tx, int silent_symbols) {
    SeqCtrl(tx.seq, SEQ_RESTART_TABLE, tx_ph34v90tbl);
    // Replaces the 0 in the table's first row, and so has to follow the restart.
    SeqCtrl(tx.seq, SEQ_SET_COUNT, silent_symbols);
}

void renegotiate_v90_transmitter(V34TxRecord& tx, bool with_silence) {
    // Makes waitConnectState wait until the transmitter has reached data again.
    tx.sending_data = false;
    if (with_silence)
        SeqCtrl(tx.seq, SEQ_RESTART_TABLE, renegotiation_with_silence);
    else
        SeqCtrl(tx.seq, SEQ_RESTART_TABLE, renegotiation);
}

bool v90_before_sd(const V9xPcmModem& modem) { return training_within(modem, 0, row_of(sendJa)); }
bool v90_during_dil(const V9xPcmModem& modem) {
    // The row after Init_DIL is the silence that lasts through the DIL.
    return training_within(modem, row_of(sendS_onState), row_of(Init_DIL) + 1);
}

}  // namespace k41::pump
