// Phase 4 of the downstream, which every renegotiation repeats: TRN2d refines the equaliser on many levels, messages
// settle the rates, Ed ends them, and B1d proves the data constellation.
#include "modem/datapump/pcm/receive_states.h"

namespace k41::pump {
namespace {

// Only frames that rxB1d took are counted, not the one that parseB1d decodes.
constexpr int least_good_b1d_frames = 31;

// The first frames may be decided wrongly, so nothing adapts to them.
void hold_still(V9xPcmModem& m) {
    m.eq.steps = {};
    m.timing.gains = {};
    m.timing.error_limit = 128;
}
void adapt_fast(V9xPcmModem& m) {
    m.eq.steps = {128, 24};
    m.eq.predict(200);
    m.timing.gains = {32, 256};
}
// The predictor keeps the setting that adapt_fast gave it.
void adapt_slower(V9xPcmModem& m) {
    m.eq.steps = {64, 16};
    m.timing.gains = {64, 256};
}
void track(V9xPcmModem& m) {
    m.eq.steps = tracking_steps;
    m.timing.gains = {32, 256};
}
void stop_adapting(V9xPcmModem& m) { m.eq.steps = {}; }

// clang-format off
constexpr TrainingStage Trn2d_SubCnt[]       = {{16, hold_still}, {117, adapt_fast}, {1313, adapt_slower}, {200, track}, {21, stop_adapting}};
// The stages count frames. 16 + 117 + 1 + 400 = 534, the value of quick_trn2d_frames, so the two
// have to change together.
constexpr TrainingStage Trn2d_Qc_SubCnt[]    = {{16, hold_still}, {117, adapt_fast}, {1,    adapt_slower}, {400, track}, {21, stop_adapting}};
constexpr TrainingStage Trn2d_Reneg_SubCnt[] = {{16, hold_still}, {117, adapt_fast}, {1,    adapt_slower}, {200, track}, {21, stop_adapting}};
// clang-format on
constexpr i32 quick_trn2d_frames = 534;

void use_constellation(V9xPcmModem& modem, const PerSlot<UcodeMask>& masks, int modulus_bits, int redundancy) {
    // The decoder reads the slicer's points by way of these references, so both have to change on
    // the same frame.
    v90DecoderInit(modem.decoder, modulus_bits, redundancy);
    for (int slot = 0; slot < frame_slots; ++slot)
        modem.eq.references[slot] = setReferencePointsSlot(modem.dil.levels[slot], masks[slot]);
}

void use_phase4_constellation(V9xPcmModem& modem) {
    // Uses the copy that rxRi_bar made, since modem.constellation is designed anew for data before
    // a renegotiation comes back to TRN2d.
    use_constellation(modem, modem.phase4.masks, modem.phase4.modulus_bits, modem.phase4.redundancy);
}

bool r_received(V9xPcmModem& modem) {
    if (!modem.r.V90DecRdt(modem.eq.sliced, modem.eq.references)) return false;
    modem.flags.r_seen = true;
    // The same frame also goes to the detector that r_bar_received asks from the next frame on;
    // its answer is not needed yet.
    modem.r.V90DecRd_(modem.eq.sliced);
    return true;
}

// A line that is much worse than the profile remembers is not that line.
bool profile_misleads(const V9xPcmModem& modem) {
    // Both signs must agree: with a profile at rate number 15 and an error of 100, the line has to
    // show an error above 200 and a rate number of 12 or less.
    return relies_on_profile(modem) && modem.mse > 2 * modem.profile.mse &&
           modem.constellation.rate_number + 2 < modem.profile.rate_number;
}

}  // namespace

bool design_training_constellation(V9xPcmModem& modem, int redundancy, std::array<u8, 4> shaping) {
    constexpr int least_modulus_bits = 6;
    // The levels are smoothed before the profile and the constellation are made.
    de_noise_dil(modem.dil, modem.eq.slot_types);
    if (!learns_nothing_new(modem)) qcMakeProfile(modem);
    modem.cp.law = modem.dil.detected_law;
    modem.cp.acknowledge = false;

    V9xConstellation& constellation = modem.constellation;
    constellation.mode = CpMode::training;
    constellation.redundancy = redundancy;
    constellation.shaping = shaping;

    // A call that has been in data mode without V.42 coming up has no protection against errors.
    const u16 history = modem.ctx->connect.connectFlags & (call_flag::reached_data_mode | call_flag::v42_confirmed);
    const Ph2Result& line = phase2_of(modem);
    v9xConstellationGenerationInit(
        constellation, modem.dil, {line.max_power, line.power_at_codec != 0, signalled_law(modem)},
        history == call_flag::reached_data_mode ? error_target_unprotected : error_target_with_v42);
    constellation.rate_number = v9xGetRxDataRate(constellation, modem.dil, modem.mse, error_target_for_training,
                                                 rates_up_to(highest_rate_number - 1));
    // Too few bits to train with: the caller gets false, and no constellation has been set.
    if (constellation.modulus_bits() < least_modulus_bits) return false;
    v9xSetConstellation(constellation, modem.dil, modem.mse);
    return true;
}

bool design_data_constellation(V9xPcmModem& modem) {
    V9xConstellation& constellation = modem.constellation;
    constellation.mode = CpMode::data;
    // A renegotiation comes with its rate already chosen, so no search is made for it here.
    if (!modem.flags.renegotiating) {
        constellation.rate_number =
            v9xGetRxDataRate(constellation, modem.dil, modem.mse, constellation.error_target, modem.rate_mask);
        // Checked before the lines below can put a new error and rate into the profile.
        if (profile_misleads(modem)) {
            modem.flags.retrain = true;
            return false;
        }
    }
    if (!learns_nothing_new(modem)) {
        modem.profile.mse = wrap16(modem.mse);
        modem.profile.rate_number = constellation.rate_number;
    }
    if (constellation.rate_number == 0) {
        modem.flags.give_up_pcm();
        return false;
    }
    v9xSetConstellation(constellation, modem.dil, modem.mse);
    modem.cp.cleardown = modem.flags.cleardown;
    return true;
}

void rxRi_bar(V9xPcmModem& modem) {
    modem.r.add_sign(modem.eq.sign_bit());
    if (modem.eq.slot != frame_slots - 1 || !modem.r.sees_r_bar()) return;

    modem.flags.cp_answered = true;
    // From here on the handlers take whole frames, which is why the move waits for a frame's last
    // slot.
    modem.runs_by_frames = true;
    modem.phase4 = {modem.constellation.masks, modem.constellation.modulus_bits(), modem.constellation.redundancy};
    use_phase4_constellation(modem);
    expect_within(modem, 3500_ms);

    SeqCtrl(modem.rx, SEQ_GOTO_NOW, modem.rx.table, modem.rx.position + 1);
    modem.schedule.start(quick_connect(modem) ? Trn2d_Qc_SubCnt : Trn2d_SubCnt);
    // Comes after the move, so that the count applies to the new row and not to this one.
    if (quick_connect(modem)) SeqCtrl(modem.rx, SEQ_SET_COUNT, quick_trn2d_frames);
}

FrameBits decode_frame(V9xPcmModem& modem) {
    // The decoder and the descrambler carry state from frame to frame, so even handlers that drop
    // the result have to call this once for each frame.
    return v90DescrambleData(modem.decoder.descrambler,
                             v90Decoder(modem.decoder, modem.eq.sliced, modem.eq.references));
}

void listen_for_messages(V9xPcmModem& modem, const MessageFormat& format) {
    decode_frame(modem);
    modem.messages.arm(format);
    modem.eq.steps = tracking_steps;
    // The error reached by now becomes the measure for choosing rates, and for judging the line in
    // data mode.
    modem.mse = modem.eq.mse;
}

void rxTRN2d(V9xPcmModem& modem) {
    decode_frame(modem);
    modem.schedule.run(modem);
}

bool message_received(V9xPcmModem& modem, FrameBits frame) {
    if (!modem.messages.receive(frame.bits, frame.count)) return false;
    // The detector for Ed is told how many frames the message takes, which is known only once one
    // has been received.
    modem.ed.arm(modem.messages.data_frames());
    return true;
}

// A long message may hold two frames of zeros of its own.
bool ed_received(V9xPcmModem& modem, FrameBits frame) {
    // V90DecEd stands first so that it sees each frame, in a message or not.
    return modem.ed.V90DecEd(frame) && !modem.messages.in_message();
}

void await_b1d(V9xPcmModem& modem) {
    // The data constellation takes over from the training one here, between Ed and B1d.
    use_constellation(modem, modem.constellation.masks, modem.constellation.modulus_bits(),
                      modem.constellation.redundancy);
    modem.good_b1d_frames = 0;
    modem.step_timer.stop();
    skip_to(modem.rx, rxB1d);
}

void rxB1d(V9xPcmModem& modem) { modem.good_b1d_frames += decode_frame(modem).all_ones(); }

void parseB1d(V9xPcmModem& modem) {
    decode_frame(modem);
    if (modem.good_b1d_frames >= least_good_b1d_frames) {
        // Armed for receive_user_data, which watches for R from the first frame of data.
        modem.r.arm();
        modem.training_timer.stop();
    } else {
        modem.flags.retrain = true;
        // Stays set once set. A failed renegotiation, or a failure while relying on a profile,
        // leaves it as it was and asks for a retrain alone.
        modem.flags.fall_back |= !modem.flags.renegotiating && !relies_on_profile(modem);
    }
}

// Rd repeats one frame of peaks. Its few spectral lines say nothing of the rest of the band, and an equaliser and a
// timing loop that went on learning from them would wander off there: they hold still until TRN2d.
void rxRd(V9xPcmModem& modem) {
    if (!r_received(modem)) return;
    hold_still(modem);
    next_row(modem);
}

bool r_bar_received(V9xPcmModem& modem) {
    if (!modem.r.V90DecRd_(modem.eq.sliced)) return false;
    modem.flags.r_seen = false;
    // Goes back to the constellation of TRN2d, which is about to be repeated.
    use_phase4_constellation(modem);
    return true;
}

void await_trn2d_again(V9xPcmModem& modem) { modem.schedule.start(Trn2d_Reneg_SubCnt); }

void freeze_for_silence(V9xPcmModem& modem) {
    // Silence would only lead the loops astray. Steps, predictor and timing stay off until
    // rt_received restores them and turns on the watch for silence.
    modem.eq.steps = {};
    modem.eq.predict(0);
    modem.timing.mode = TimingErrorMode::none;
    modem.step_timer.stop();
    modem.r.arm();
}

bool rt_received(V9xPcmModem& modem) {
    if (!r_received(modem)) return false;
    modem.eq.steps = tracking_steps;
    modem.eq.predict(200);
    modem.timing.mode = TimingErrorMode::decisions;
    modem.front.watches_for_silence = true;
    return true;
}

}  // namespace k41::pump
