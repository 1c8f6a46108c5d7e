// What the analog modem waits for under V.92 (ITU-T V.92 9.5 to 9.9). Against V.90, Jp follows Jd to set the upstream's
// timing, and SUVd and CPd take the place of MP.
#include "modem/datapump/pcm/receive_states.h"
#include "modem/datapump/pcm/v92/v92.h"

namespace k41::pump {
namespace {

void rxSd_bar_v92(V9xPcmModem& modem) {
    if (!sd_bar_received(modem)) return;
    modem.flags.end_signal = true;
    next_row(modem);
}

void rxJd_v92(V9xPcmModem& modem) {
    if (!j_frame_received(modem)) return;
    // A Jp at this point means that the Jd has gone by without being accepted, so training has to
    // start again.
    if (is_jp(modem.messages.words())) {
        modem.flags.retrain = true;
    } else if (accept_jd(modem)) {
        move_transmitter_on(modem);
        next_row(modem);
    }
}

void rxJp(V9xPcmModem& modem) {
    // Repeats of Jd are passed over until a Jp arrives, and end_signal goes up only once its
    // contents are in modem.jp.
    if (!j_frame_received(modem) || !is_jp(modem.messages.words())) return;
    modem.jp = v92ParseJp(modem.messages.words());
    modem.flags.end_signal = true;
    next_row(modem);
}

void rxRi_v92(V9xPcmModem& modem) {
    if (!ri_received(modem)) return;
    // Without a DIL, Ri is the cue for CPt; after one, it is the answer to CPt.
    (stored_profile(modem) ? modem.flags.end_signal : modem.flags.cp_answered) = true;
    next_row(modem);
}

void rxJp_bar(V9xPcmModem& modem) {
    // With a stored profile there is no DIL to take in or analyse, so both of its rows are passed
    // over.
    if (j_bar_received(modem)) skip_to(modem.rx, stored_profile(modem) ? rxRi_v92 : rxDIL);
}

void prcsDIL_v92(V9xPcmModem& modem) {
    if (!dil_analysed(modem)) return;
    await_ri(modem);
    modem.flags.end_signal = true;
    next_row(modem);
}

void rxSUVdInit(V9xPcmModem& modem) {
    listen_for_messages(modem, phase4_format);
    // The table has this row twice, after the first TRN2d and after the one in a renegotiation,
    // where the flag is left as it is.
    if (!modem.flags.renegotiating) modem.flags.end_signal = true;
}

enum class Heard { nothing, suvd, cpd, ed };

// A CPd takes effect here; one that the encoder could not work with counts as not heard.
Heard listen(V9xPcmModem& modem) {
    const FrameBits frame = decode_frame(modem);
    // Ed is looked for only in a frame that completes no message.
    if (!message_received(modem, frame)) return ed_received(modem, frame) ? Heard::ed : Heard::nothing;
    if (is_suvd(modem.messages.words())) return Heard::suvd;
    if (!parseCPd(modem.messages.words(), modem.v92.cpd)) return Heard::nothing;
    modem.flags.cpd_received = true;
    // A rate code of zero, or a cleardown already flagged, reports the disconnection, yet the CPd
    // still counts as heard.
    if (modem.v92.cpd.rate_code == 0 || modem.flags.cleardown)
        report_status(*modem.ctx, PumpStatus::disconnected, false);
    return Heard::cpd;
}

bool was_acknowledged(const V9xPcmModem& modem, Heard heard) {
    // The words are read only for a message that was just completed; after `nothing` or `ed` they
    // could be those of an earlier one. Call this before the next listen().
    return (heard == Heard::suvd || heard == Heard::cpd) && acknowledges(modem.messages.words());
}

void rxAcknowledge(V9xPcmModem& modem) {
    const Heard heard = listen(modem);
    // Ed counts as an acknowledgement too, so the flag is set even if the message that carried it
    // was missed.
    modem.flags.cp_acknowledged |= was_acknowledged(modem, heard) || heard == Heard::ed;
    if (heard != Heard::ed) return;
    modem.eq.steps = {32, 8};
    await_b1d(modem);
}

void rxCPd(V9xPcmModem& modem) {
    const Heard heard = listen(modem);
    // An SUVd can bring the acknowledgement here, but only a usable CPd moves the receiver on.
    modem.flags.cp_acknowledged |= was_acknowledged(modem, heard);
    if (heard == Heard::cpd) next_row(modem);
}

void rxSUVd(V9xPcmModem& modem) {
    const Heard heard = listen(modem);
    if (heard != Heard::suvd && heard != Heard::cpd) return;
    modem.flags.suvd_seen = true;
    modem.flags.cp_acknowledged |= heard == Heard::cpd && was_acknowledged(modem, heard);
    modem.step_timer.stop();
    // A CPd heard at this point means that the SUVd was missed. What rxCPd would wait for is then
    // already in hand, so that row is passed over.
    skip_to(modem.rx, heard == Heard::cpd ? rxAcknowledge : rxCPd);
}

void rxInitDataMode(V9xPcmModem& modem) {
    V92TxState& tx = modem.v92;
    deliver_frame(modem);
    modem.flags.renegotiating = false;
    // Frames are delivered on every call, but data mode waits until the transmitter is sending
    // data, and is not entered while a retrain is due.
    if (!tx.sending_data || modem.flags.retrain) return;
    tx.drift = {};
    enter_data_mode(modem, tx.cpd.rate_code, tx.samples);
}

void rxRd_bar_v92(V9xPcmModem& modem) {
    if (!r_bar_received(modem)) return;
    await_trn2d_again(modem);
    next_row(modem);
}

void rxSUVd_Reneg(V9xPcmModem& modem) {
    if (listen(modem) != Heard::suvd) return;
    modem.flags.suvd_seen = true;
    modem.flags.peer_wants_silence = wants_silence(modem.messages.words());
    // If neither end wants silence, the renegotiation rejoins the first training's rows at once.
    if (!modem.flags.with_silence && !modem.flags.peer_wants_silence) return skip_to(modem.rx, rxCPd);
    modem.front.watches_for_silence = false;
    next_row(modem);
}

void rxRt_v92(V9xPcmModem& modem) {
    // Happens on the first call only, since the switch clears `adaptive`. It also cuts short any
    // re-run still under way.
    if (modem.v92.echo.adaptive) v92SwitchEchoCancellerToFixedMode(modem.v92.echo);
    if (!rt_received(modem)) return;
    if (!modem.flags.with_silence) modem.flags.end_signal = true;
    next_row(modem);
}

constexpr TrainingStage EchoTrn2u_SubCnt[] = {
    {10, nullptr},
    {100,
     [](V9xPcmModem& m) {
         // Must be set before the switch, which works out training_start from it.
         m.v92.echo.look_back_blocks = 1;
         v92SwitchEchoCancellerToAdaptiveMode(m.v92.echo);
         RealEcSetMu(m.v92.echo, 10000);
     }},
    {until_moved,
     [](V9xPcmModem& m) {
         // The test keeps mu from going negative: from 10000 it reaches 0 after 1250 steps of 8
         // and stays there.
         if (m.v92.echo.mu >= 8) RealEcSetMu(m.v92.echo, m.v92.echo.mu - 8);
     }},
};

void rxEchoTRN2u(V9xPcmModem& modem) {
    modem.schedule.run(modem);
    if (modem.rx.count == 1) modem.flags.echo_trained = true;
}

// Whichever end asked for the silence uses it.
void begin_silence(V9xPcmModem& modem) {
    freeze_for_silence(modem);
    modem.schedule.start(EchoTrn2u_SubCnt);
    skip_to(modem.rx, modem.flags.with_silence ? rxEchoTRN2u : rxRt_v92);
}

void rxSUVdBar_or_Ed_Reneg(V9xPcmModem& modem) {
    const Heard heard = listen(modem);
    // Ed can come before any acknowledgement has been heard. It starts the silence directly, and
    // rxEd_Reneg is passed over; either way the silence is agreed.
    if (heard == Heard::ed)
        begin_silence(modem);
    else if (was_acknowledged(modem, heard))
        next_row(modem);
    else
        return;
    modem.flags.silence_agreed = true;
}

void rxEd_Reneg(V9xPcmModem& modem) {
    if (listen(modem) == Heard::ed) begin_silence(modem);
}

void rxRtBar_v92(V9xPcmModem& modem) {
    // This is the table's last row, so the way back into the common rows has to be a jump.
    if (r_bar_received(modem)) skip_to(modem.rx, rxSUVd);
}

// next_row relies on the order of the rows, while skip_to is given a handler and not a position.
// rxTRN2d and rxSUVdInit stand here twice, so they are reached by stepping on; a handler that is
// jumped to should stand here once.
constexpr PcmRxRow rx_ph34v92tbl[] = {
    SEQ_ROW(rxIdle, until_moved),
    SEQ_ROW(rxSdInit, 1),
    SEQ_ROW(rxSd_bar_v92, until_moved),
    SEQ_ROW(rxTRN1d, trn1d_symbols),
    SEQ_ROW(rxJd_v92, until_moved),
    SEQ_ROW(rxJp, until_moved),
    SEQ_ROW(rxJp_bar, until_moved),
    SEQ_ROW(rxDIL, until_moved),
    SEQ_ROW(prcsDIL_v92, until_moved),
    SEQ_ROW(rxRi_v92, until_moved),
    SEQ_ROW(rxRi_bar, until_moved),
    SEQ_ROW(rxTRN2d, trn2d_frames),
    SEQ_ROW(rxSUVdInit, 1),
    SEQ_ROW(rxSUVd, until_moved),
    SEQ_ROW(rxCPd, until_moved),
    SEQ_ROW(rxAcknowledge, until_moved),
    SEQ_ROW(rxB1d, b1d_frames - 1),
    SEQ_ROW(parseB1d, 1),
    SEQ_ROW(rxInitDataMode, until_moved),
    SEQ_ROW(waitV42, v42_wait_frames),
    SEQ_ROW(resetErrorProbability, 1),
    SEQ_ROW(rxData, until_moved),

    // Renegotiation, which rejoins the rows above at rxSUVd or rxCPd.
    SEQ_ROW(rxRd, until_moved),
    SEQ_ROW(rxRd_bar_v92, until_moved),
    SEQ_ROW(rxTRN2d, renegotiation_trn2d_frames),
    SEQ_ROW(rxSUVdInit, 1),
    SEQ_ROW(rxSUVd_Reneg, until_moved),
    SEQ_ROW(rxSUVdBar_or_Ed_Reneg, until_moved),
    SEQ_ROW(rxEd_Reneg, until_moved),
    SEQ_ROW(rxEchoTRN2u, silence_frames),
    SEQ_ROW(rxRt_v92, until_moved),
    SEQ_ROW(rxRtBar_v92, until_moved),
};

}  // namespace

void start_v92_receiver(V9xPcmModem& modem) { v9xRxSequencerInit(modem, rx_ph34v92tbl); }
void renegotiate_v92_receiver(V9xPcmModem& modem) { skip_to(modem.rx, rxRd); }

void resume_v92_receiver_at_jd(V9xPcmModem& modem) {
    // The sequencer must have its table before skip_to can look for a row in it.
    start_v92_receiver(modem);
    skip_to(modem.rx, rxJd_v92);
}

void end_v92_echo_training(V9xPcmModem& modem) {
    // Ends the row before its silence_frames have run out. In another row the call does nothing,
    // so a late one does no harm to the sequence.
    if (modem.rx.table[modem.rx.position].handler == rxEchoTRN2u) next_row(modem);
}

}  // namespace k41::pump
