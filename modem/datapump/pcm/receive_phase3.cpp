// Phase 3 of the downstream: Sd sets the gain, TRN1d trains the equaliser and the timing, Jd offers rates, the DIL
// shows the network's levels, and Ri acknowledges the constellation that was chosen from them.
#include "modem/common/fixed_point.h"
#include "modem/datapump/pcm/receive_states.h"

namespace k41::pump {
namespace {

constexpr int sd_ucode = training_ucode + 16;
constexpr TimingGains dil_timing{112, 256};

void steps_on_steep_line(V9xPcmModem& modem, PcmEqualiserSteps steps) {
    if (steep_line(modem)) modem.eq.steps = steps;
}

// The first stage lasts long enough to put TRN1d's first symbol in the middle of the equaliser.
constexpr TrainingStage Trn1d_SubCnt[] = {
    {84, nullptr},
    {240,
     [](V9xPcmModem& m) {
         // The present symbol is called the last of a frame, so that slot 0 falls to the next.
         m.eq.slot = frame_slots - 1;
         m.eq.slicing = Slicing::training_signs;
         m.eq.steps = steep_line(m) ? PcmEqualiserSteps{2176, 1536} : PcmEqualiserSteps{1664, 1664};
         clear_feed_forward_taps(m.eq);
     }},
    {1020,
     [](V9xPcmModem& m) {
         steps_on_steep_line(m, {3072, 1536});
         m.timing.follow_decisions({0, 768});
         m.timing.error_limit = 128;
     }},
    {774,
     [](V9xPcmModem& m) {
         steps_on_steep_line(m, {3072, 2048});
         m.eq.predict(0);
     }},
    // The far end need not send TRN1d any longer than this: from here on the signs are decided, not known.
    {3000,
     [](V9xPcmModem& m) {
         // By now 240 + 1020 + 774 = 2034 symbols have trained on known signs.
         for (ReferencePoints& points : m.eq.references) points.assign({m.eq.training_level});
         m.eq.slicing = Slicing::table;
         m.eq.predict(400);
     }},
    {7800,
     [](V9xPcmModem& m) {
         m.eq.predict(800);
         // Steep lines get smaller steps from the later stages instead, so during TRN1d a step is
         // lowered either by the schedule or by tune_steps, not by both.
         m.tuner.active = !steep_line(m);
     }},
    {600,
     [](V9xPcmModem& m) {
         // Works from the sums that rxTRN1d has been gathering, and settles the slot types that
         // v9xAdjustReferencePoints is given two stages on.
         v9xHalfRBSDetector(m.trn1d, m.eq.slot_types);
         steps_on_steep_line(m, {512, 384});
         m.timing.gains = {256, 2048};
         m.timing.error_limit = 512;
     }},
    {3750,
     [](V9xPcmModem& m) {
         m.timing.gains = {2048, 1792};
     }},
    {9744,
     [](V9xPcmModem& m) {
         v9xAdjustReferencePoints(m.trn1d, signalled_law(m), m.eq.slot_types, m.eq.references);
         steps_on_steep_line(m, {320, 240});
         m.timing.gains = {1280, 1536};
     }},
    {3600,
     [](V9xPcmModem& m) {
         steps_on_steep_line(m, {192, 144});
         m.timing.gains = {768, 1024};
     }},
};

void tune_steps(StepTuner& tuner, V90Equaliser& eq) {
    constexpr int stalled_symbols = 200, least_step = 15, slowest_fall = 700;
    const i32 fall = (std::exchange(tuner.last_energy, eq.error_energy) - eq.error_energy) >> 6;
    // With error_energy at 70000, a drop of 6400 gives a fall of 100 and a quotient of 700, which
    // is progress; a drop of 6336 gives 99 and 707, which is a stall. Stalls add up and need not
    // be consecutive.
    if (fall == 0 || eq.error_energy / fall > slowest_fall) ++tuner.stalled;
    if (tuner.stalled < stalled_symbols) return;
    tuner.stalled = 0;
    if (eq.steps.feed_forward <= least_step) return;
    // A tenth off each, so 1664 becomes 1498. Only the feed-forward step is tested against the
    // floor.
    for (i16* step : {&eq.steps.feed_forward, &eq.steps.feedback}) *step = wrap16(*step - *step / 10);
}

// The J sequences are scrambled and differentially encoded, a bit to each sign.
bool next_j_bit(V9xPcmModem& modem) {
    // The descrambler's history and last_j_bit move on with each call, so this has to run once for
    // every symbol, TRN1d's included, or the first bits of Jd would come out wrong.
    const bool descrambled = descramble_bits(1, ScramblerPolynomial::gpc, modem.eq.sign_bit(), modem.sign_history);
    return descrambled != std::exchange(modem.last_j_bit, descrambled);
}

// R in place of the DIL: the far end has taken something else for the signal to stop.
void fail_on_early_r(V9xPcmModem& modem) {
    modem.r.add_sign(modem.eq.sign_bit());
    if (modem.r.sees_r()) modem.flags.give_up_pcm();
}

}  // namespace

void rxIdle(V9xPcmModem&) {}

void rxSdInit(V9xPcmModem& modem) {
    modem.sd = {};
    // Replaces the receive table, so the ordinary rows for Sd and TRN1d are left behind.
    if (quick_connect(modem)) start_quick_training(modem, sd_ucode);
}

bool sd_bar_received(V9xPcmModem& modem) {
    if (!modem.sd.V90SdDetRun(modem.samples[0])) return false;
    modem.front.watches_for_silence = true;
    // The equaliser is about to train at this gain; a later change would look to it like an error
    // in its taps.
    modem.front.gain_adapts = false;
    modem.schedule.start(Trn1d_SubCnt);
    modem.tuner = {};
    expect_within(modem, 4500_ms);
    return true;
}

void note_trn1d_sign(V9xPcmModem& modem) { next_j_bit(modem); }

void end_trn1d(V9xPcmModem& modem) {
    modem.messages.arm(j_format);
    modem.mse = modem.eq.mse;
}

void rxTRN1d(V9xPcmModem& modem) {
    note_trn1d_sign(modem);
    modem.trn1d.add(modem.eq.slot, abs_sat(modem.eq.value));
    if (modem.tuner.active) tune_steps(modem.tuner, modem.eq);
    modem.schedule.run(modem);
    if (modem.rx.count != 1) return;

    end_trn1d(modem);
    modem.eq.steps = {192, 144};
    if (!steep_line(modem)) modem.eq.predict(400);
}

bool j_frame_received(V9xPcmModem& modem) {
    if (!modem.messages.receive(next_j_bit(modem), 1)) return false;
    modem.eq.slot = frame_slots - 1;
    modem.j_bar = {};
    return true;
}

bool accept_jd(V9xPcmModem& modem) {
    modem.jd = v90ParseJd(modem.messages.words());
    modem.cp.look_ahead = modem.jd.look_ahead;
    // A rate stays only if both ends allow it, and an empty mask means that PCM is given up.
    modem.rate_mask &= modem.jd.rate_mask;
    modem.step_timer.stop();
    if (modem.rate_mask == 0) modem.flags.give_up_pcm();
    return modem.rate_mask != 0;
}

bool j_bar_received(V9xPcmModem& modem) {
    if (!modem.j_bar.v9xJx_barDetector(next_j_bit(modem))) return false;
    modem.timing.follow_decisions(dil_timing);
    modem.r.arm();
    // modem.dil is set up before qcGetDILData puts the stored levels into it. In that case the
    // collector is not opened here, as the levels need not be measured.
    v9xDILprocessingInit(modem.dil, signalled_law(modem));
    if (stored_profile(modem)) {
        modem.eq.predictor_on = true;
        qcGetDILData(modem.profile, modem.line_match, modem.dil, modem.eq.slot_types);
    } else {
        modem.eq.steps = {32, 16};
        modem.eq.slicing = Slicing::dil;
        modem.eq.dil.open(modem.dil_request, signalled_law(modem));
    }
    return true;
}

void rxDIL(V9xPcmModem& modem) {
    fail_on_early_r(modem);
    if (modem.eq.dil.stage() == DilCollector::Stage::settling) return;

    // Nothing may move while the levels are measured.
    modem.eq.steps = {};
    modem.eq.predict(0);
    modem.timing.mode = TimingErrorMode::none;
    v9xGetDilEndPoint(modem.dil, modem.front.gain, modem.echo_peak);
    next_row(modem);
}

void use_learned_levels(V9xPcmModem& modem, std::initializer_list<int> ucodes) {
    UcodeMask mask;
    for (const int ucode : ucodes) mask.add(ucode);
    // Each slot gets its own levels, since the network may treat the slots differently.
    // modem.dil.levels has to be filled first, by qcGetDILData or from the collector.
    for (int slot = 0; slot < frame_slots; ++slot)
        modem.eq.references[slot] = setReferencePointsSlot(modem.dil.levels[slot], mask);
}

bool dil_analysed(V9xPcmModem& modem) {
    fail_on_early_r(modem);
    if (modem.eq.dil.stage() != DilCollector::Stage::complete) return false;

    // The analysis works on the levels read here, and the references below are taken from them, so
    // the order counts.
    modem.eq.dil.read_levels(modem.dil.levels);
    analyse_dil(modem.dil, modem.eq.slot_types);
    // The DIL starts over, with its segments of reference symbols.
    modem.eq.slicing = Slicing::table;
    use_learned_levels(modem, {dil_reference_ucode});
    return true;
}

void await_ri(V9xPcmModem& modem) {
    // Reference symbols of the DIL may still be arriving when Ri starts, so both levels are needed
    // until ri_received drops the first. Timing is turned on again too, as rxDIL had stopped it.
    use_learned_levels(modem, {dil_reference_ucode, training_ucode});
    modem.timing.follow_decisions(dil_timing);
    modem.r.arm();
}

bool ri_received(V9xPcmModem& modem) {
    modem.r.add_sign(modem.eq.sign_bit());
    // Every sign is added, but R is judged only on the last slot, when a whole frame of signs is
    // in.
    if (modem.eq.slot != frame_slots - 1 || !modem.r.sees_r()) return false;
    use_learned_levels(modem, {training_ucode});
    return true;
}

}  // namespace k41::pump
