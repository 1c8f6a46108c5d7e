// What the analog modem waits for under V.90, from Sd to data and through renegotiations (ITU-T V.90 9.3 to 9.6).
#include "modem/datapump/pcm/receive_states.h"
#include "modem/datapump/pcm/v90/v90.h"

namespace k41::pump {
namespace {

V34TxRecord& upstream(V9xPcmModem& modem) { return modem.ctx->v34.tx; }

// For the moments when one received signal ends a wait at both ends of the modem: Sd-bar takes the
// transmitter out of sendJa, and Jd takes it out of the silence that follows.
void both_move_on(V9xPcmModem& modem) {
    next_row(modem);
    move_transmitter_on(modem);
}

void rxSd_bar(V9xPcmModem& modem) {
    if (sd_bar_received(modem)) both_move_on(modem);
}

void rxJd(V9xPcmModem& modem) {
    if (!j_frame_received(modem) || !accept_jd(modem)) return;
    both_move_on(modem);

    // S lasts until Jd-bar. With long buffers that would be too long, so it is timed to end when Jd-bar is due.
    const int buffered = modem.ctx->afeConfig.tx_delay_blocks;
    // The count is what sendS_onState waits on. With a round trip of 18 blocks and 4 buffered, S
    // is timed for 16 blocks; with -1 it goes on until rxJd_Bar sets the count to 0.
    const bool timed = buffered >= 3 && !stored_profile(modem);
    SeqCtrl(upstream(modem).seq, SEQ_SET_AUX,
            timed ? (modem.round_trip_blocks - buffered + 2) * v34_block_symbols : -1);
}

void rxRi(V9xPcmModem& modem) {
    if (!ri_received(modem)) return;
    // initCPt sets unfit_for_pcm when it finds no usable constellation. Giving up waits until Ri,
    // so that the exchange of CPt is not cut short.
    if (modem.flags.unfit_for_pcm) modem.flags.give_up_pcm();
    next_row(modem);
}

void rxJd_Bar(V9xPcmModem& modem) {
    if (!j_bar_received(modem)) return;
    SeqCtrl(upstream(modem).seq, SEQ_SET_AUX, 0);
    // Init_DIL in the transmitter makes the same test and skips its silence. The two must agree,
    // because on the way through the DIL it is end_dil that ends that silence, and on the way
    // straight to rxRi nothing here does.
    skip_to(modem.rx, stored_profile(modem) ? rxRi : rxDIL);
}

void end_dil(V9xPcmModem& modem) {
    await_ri(modem);
    // Goes by handler and not by next_row, because prcsDIL_one also ends here and has to pass over
    // prcsDIL_all.
    skip_to(modem.rx, rxRi);
    move_transmitter_on(modem);
}

void prcsDIL_one(V9xPcmModem& modem) {
    if (!dil_analysed(modem)) return;
    if (modem.dil.pad_decided) return end_dil(modem);
    // Both restart together, as prcsDIL_all paces its work by comparing them.
    modem.slots_fitted = modem.block_count = 0;
    next_row(modem);
}

// Two slots in each block, to spread the work.
void prcsDIL_all(V9xPcmModem& modem) {
    // Nothing is fitted in the block that reset the counts. The next one fits slots 0 and 1, then
    // 2 == 2 * 1 makes the remaining symbols wait. With the six slots of a V.90 frame, the third
    // block fits the last two and the fourth works out the pad.
    if (modem.slots_fitted == 2 * modem.block_count) return;
    if (modem.slots_fitted < frame_slots) return fit_pad_in_slot(modem.dil, modem.eq.slot_types, modem.slots_fitted++);
    calculatePad_all(modem.dil);
    end_dil(modem);
}

void rxMPinit(V9xPcmModem& modem) {
    // The detector is armed before the transmitter leaves SCR for its CP, so it is ready for the
    // MP.
    listen_for_messages(modem, mp_format);
    move_transmitter_on(modem);
}

bool set_upstream(V9xPcmModem& modem, const DigitalMp& mp) {
    constexpr int most_trellis_states = 64;
    V34CodecParams& params = upstream(modem).params;
    // The rate must be allowed by both ends. Both refusals come before `params` is touched, and an
    // MP without a precoder leaves the earlier one in force.
    const int rate = v90SetTxRate(modem.cp.upstream_rates & mp.rate_mask, mp.highest_rate);
    if (rate == 0 || mp.trellis_states > most_trellis_states) return false;
    params.rate = rate;
    params.trellis_states = mp.trellis_states;
    params.nonlinear = mp.nonlinear;
    params.expanded = mp.expanded;
    if (mp.has_precoder) params.precoder = mp.precoder;
    return true;
}

void rxMP(V9xPcmModem& modem) {
    if (!message_received(modem, decode_frame(modem))) return;
    // Lets sendCP go on to the next row once the CP in hand is complete.
    modem.flags.cp_answered = true;
    next_row(modem);

    const DigitalMp mp = v90ParseMP(modem.messages.words());
    // Tested first, since set_upstream would take a highest rate of 0 for a lack of common rates
    // and PCM would be given up instead of the call being ended.
    if (mp.highest_rate == 0 || modem.flags.cleardown)
        report_status(*modem.ctx, PumpStatus::disconnected, false);
    else if (set_upstream(modem, mp))
        expect_within(modem, 3_s);
    else
        modem.flags.give_up_pcm();
}

// Neither caller changes the row afterwards; leaving it is left to await_b1d. That also covers an
// Ed that arrives while rxMP_Bar is still waiting.
void on_ed(V9xPcmModem& modem) {
    modem.eq.steps.feed_forward = 8;
    modem.eq.predict(steep_line(modem) ? 200 : 100);
    await_b1d(modem);
}

void rxMP_Bar(V9xPcmModem& modem) {
    const FrameBits frame = decode_frame(modem);
    if (message_received(modem, frame)) {
        // An MP that does not acknowledge is a repeat, and the wait goes on. An Ed counts as the
        // acknowledgement too, in case the acknowledging MP was missed.
        if (!v90ParseMP(modem.messages.words()).acknowledge) return;
        next_row(modem);
    } else if (ed_received(modem, frame)) {
        on_ed(modem);
    } else {
        return;
    }
    modem.flags.cp_acknowledged = true;
}

bool next_frame_is_ed(V9xPcmModem& modem) {
    const FrameBits frame = decode_frame(modem);
    // A frame that completes a message is not offered to the Ed detector.
    return !message_received(modem, frame) && ed_received(modem, frame);
}

void rxEd(V9xPcmModem& modem) {
    if (next_frame_is_ed(modem)) on_ed(modem);
}

void waitConnectState(V9xPcmModem& modem) {
    const V34TxRecord& tx = upstream(modem);
    // Until the transmitter sends data, frames are still decoded but their bits are dropped. The
    // first frame after that is delivered before data mode is entered, so it is not lost.
    if (!tx.sending_data || modem.flags.retrain) return void(decode_frame(modem));
    deliver_frame(modem);
    enter_data_mode(modem, tx.params.rate, tx.samples);
}

void rxRd_bar(V9xPcmModem& modem) {
    if (!r_bar_received(modem)) return;
    // The second time round, after the silence, no rxMPinit follows, and this is what readies the
    // detector for rxMP.
    modem.messages.arm(mp_format);
    await_trn2d_again(modem);
    next_row(modem);
}

// The lengths are in frames and add up to the length of the rxSilence row: 10 + 700 + 573 = 1283 =
// silence_frames. Change them together.
constexpr TrainingStage Silence_SubCnt[] = {
    {10, nullptr},
    {100 + 600, [](V9xPcmModem& m) { v90SwitchEchoCancellerToAdaptiveMode(m, 5000); }},
    {573, [](V9xPcmModem& m) { v90SwitchEchoCancellerToAdaptiveMode(m, 3000); }},
};

void rxEdSilence(V9xPcmModem& modem) {
    if (!next_frame_is_ed(modem)) return;
    // Releases the transmitter from the acknowledging CPs into SCR, on which the echo canceller
    // trains while the far end is silent.
    modem.flags.cp_answered = true;
    freeze_for_silence(modem);
    modem.schedule.start(Silence_SubCnt);
    next_row(modem);
}

void rxSilence(V9xPcmModem& modem) {
    modem.schedule.run(modem);
    // The count runs down, so 1 is the row's last frame. The canceller is then frozen, before the
    // far end speaks again, and the transmitter goes from SCR to its CP.
    if (modem.rx.count != 1) return;
    modem.echo_adapts = false;
    move_transmitter_on(modem);
}

void rxRt(V9xPcmModem& modem) {
    if (rt_received(modem)) next_row(modem);
}

// clang-format off
#define MP_TO_DATA_MODE                      \
    SEQ_ROW(rxMP, until_moved),              \
    SEQ_ROW(rxMP_Bar, until_moved),          \
    SEQ_ROW(rxEd, until_moved),              \
    SEQ_ROW(rxB1d, b1d_frames - 1),          \
    SEQ_ROW(parseB1d, 1),                    \
    SEQ_ROW(waitConnectState, until_moved)

// The order matters, since next_row goes to whichever row comes next. An until_moved row stays
// until its handler, or one that it calls, leaves it.
constexpr PcmRxRow rx_ph34v90tbl[] = {
    SEQ_ROW(rxIdle, until_moved),
    SEQ_ROW(rxSdInit, 1),
    SEQ_ROW(rxSd_bar, until_moved),
    SEQ_ROW(rxTRN1d, trn1d_symbols),
    SEQ_ROW(rxJd, until_moved),
    SEQ_ROW(rxJd_Bar, until_moved),
    SEQ_ROW(rxDIL, until_moved),
    SEQ_ROW(prcsDIL_one, until_moved),
    SEQ_ROW(prcsDIL_all, until_moved),
    SEQ_ROW(rxRi, until_moved),
    SEQ_ROW(rxRi_bar, until_moved),
    SEQ_ROW(rxTRN2d, trn2d_frames),
    SEQ_ROW(rxMPinit, 1),
    MP_TO_DATA_MODE,
    SEQ_ROW(waitV42, v42_wait_frames),
    SEQ_ROW(resetErrorProbability, 1),
    SEQ_ROW(rxData, until_moved),
};

constexpr PcmRxRow renegotiation[] = {
    SEQ_ROW(rxRd, until_moved),
    SEQ_ROW(rxRd_bar, until_moved),
    SEQ_ROW(rxTRN2d, renegotiation_trn2d_frames),
    SEQ_ROW(rxMPinit, 1),
    MP_TO_DATA_MODE,
    SEQ_ROW(rxData, until_moved),
};

// The first rxMP answers the CPs, and MP_TO_DATA_MODE then repeats the exchange with the full CP
// after the silence.
constexpr PcmRxRow renegotiation_with_silence[] = {
    SEQ_ROW(rxRd, until_moved),
    SEQ_ROW(rxRd_bar, until_moved),
    SEQ_ROW(rxTRN2d, renegotiation_trn2d_frames),
    SEQ_ROW(rxMPinit, 1),
    SEQ_ROW(rxMP, until_moved),
    SEQ_ROW(rxEdSilence, until_moved),
    SEQ_ROW(rxSilence, silence_frames),
    SEQ_ROW(rxRt, until_moved),
    SEQ_ROW(rxRd_bar, until_moved),
    MP_TO_DATA_MODE,
    SEQ_ROW(rxData, until_moved),
};
// clang-format on

}  // namespace

void start_v90_receiver(V9xPcmModem& modem) { v9xRxSequencerInit(modem, rx_ph34v90tbl); }

void resume_v90_receiver_at_jd(V9xPcmModem& modem) {
    // The table has to be in place before skip_to can look for rxJd in it.
    start_v90_receiver(modem);
    skip_to(modem.rx, rxJd);
}

void renegotiate_v90_receiver(V9xPcmModem& modem) {
    // Two calls, because a conditional expression would turn the arrays into pointers and lose
    // their lengths.
    if (modem.flags.with_silence)
        SeqCtrl(modem.rx, SEQ_GOTO_NEXT_RUN, renegotiation_with_silence);
    else
        SeqCtrl(modem.rx, SEQ_GOTO_NEXT_RUN, renegotiation);
}

}  // namespace k41::pump
