/*
 * Takes a receiver that already has equaliser taps through two tables of rows, rx_qctbl for QTS
 * and ANSpcm and quick_training for Sd and a short TRN1d. Both share a run of rows that wait for
 * energy, measure and correct the sampling phase, and line up the known pattern, in that order,
 * since each relies on the one before. The handlers work on modem.qc, which is reset between the
 * two, while the match of slots to stored levels outlasts the reset in modem.line_match.
 */
#include "modem/datapump/pcm/quick_connect/receiver.h"

#include <cstdlib>
#include <memory>

#include "modem/common/const_math.h"
#include "modem/datapump/pcm/receive_states.h"
#include "modem/datapump/pcm/v90/v90.h"
#include "modem/datapump/pcm/v92/v92.h"
#include "modem/datapump/shell/pump.h"

namespace k41::pump {
namespace {

constexpr int qts_ucode = 62;
// Both the length of the row that qcAdjustPh ends and the divisor in qcComputePh, so that the slew
// adds up to the measured correction.
constexpr int slew_symbols = 6;

bool last_run(const V9xPcmModem& modem) { return modem.rx.count == 1; }

// ---- The signal's start

bool qcEnergyUpd(QcRxState& qc, const SymbolTriplet& samples) {
    constexpr int threshold = 500;
    // Settles near the mean magnitude of the samples. The division truncates, so from zero a
    // steady 504 stops at 500 and is not enough, while 505 gets to 501 and is.
    for (const i16 sample : samples) qc.energy = (4 * qc.energy + std::abs(sample)) / 5;
    return qc.energy > threshold;
}

void qcSilenceDet(V9xPcmModem& modem) {
    QcRxState& qc = modem.qc;
    // One loud symbol starts the count again: it takes 65 quiet ones in a row to move on. Energy
    // and count are then cleared because qcEnergyDet uses the same two.
    qc.count = qcEnergyUpd(qc, modem.samples) ? 0 : qc.count + 1;
    if (qc.count <= 64) return;
    qc.energy = qc.count = 0;
    next_row(modem);
}

void qcEnergyDet(V9xPcmModem& modem) {
    // Quiet symbols do not reset this count, so 33 loud ones in all are enough, even with gaps
    // between them.
    if (qcEnergyUpd(modem.qc, modem.samples) && ++modem.qc.count > 32) next_row(modem);
}

// ---- The sampling phase

void qcQTSFill(V9xPcmModem& modem) {
    // With three samples to a symbol, the set that gets the latest one changes each time: from
    // newest = 0 the first three go to sets 1, 0, 1 and the next three to 0, 1, 0.
    for (const i16 sample : modem.samples) modem.qc.interleaved[modem.qc.newest ^= 1].push(sample);
}

i32 qcFilter(const V9xPcmModem& modem, int set) {
    i32 output = 0;
    veksDotProd_16s32s32s_Sfs(modem.qc.interleaved[set].data(), modem.profile.taps.feed_forward.data(),
                              V90WorkMem::feed_forward_taps, &output, 30);
    return output;
}

// From cos(a) and cos(a - 60 degrees): the angle a, 32768 to a half turn, which at 4 kHz is one symbol.
int qcCalcPhShift(i32 on_time, i32 early) {
    constexpr i64 inverse_root_3 = q15(1 / cmath::sqrt(3));
    // Since cos(a - 60 degrees) = cos(a) / 2 + sin(a) * sqrt(3) / 2, the sine is (2 * early -
    // on_time) / sqrt(3). With on_time at 0 and early above 0 the angle is a quarter turn, 16384,
    // or half a symbol.
    return GetCplxPhase({on_time, (2 * i64{early} - on_time) * inverse_root_3 >> 15}) >> 16;
}

void qcComputePh(V9xPcmModem& modem) {
    QcRxState& qc = modem.qc;
    qcQTSFill(modem);
    // Subtracting the last total lets only what alternates from symbol to symbol build up: outputs
    // of 5, -5, 5 give 5, -10, 15, but a steady 5 gives 5, 0, 5. qcQTSFill has to come first, as
    // it decides which set is the newest.
    qc.on_time = qcFilter(modem, qc.newest) - qc.on_time;
    qc.early = qcFilter(modem, qc.newest ^ 1) - qc.early;
    if (!last_run(modem)) return;
    constexpr int slew_for_a_symbol =
        (V90TimingRecovery::sample_period + V90TimingRecovery::nominal_excess) / (2 * slew_symbols);
    modem.timing.slew = wrap16(-round_shift(qcCalcPhShift(qc.on_time, qc.early) * slew_for_a_symbol, 15));
}

void qcAdjustPh(V9xPcmModem& modem) {
    if (last_run(modem)) modem.timing.slew = 0;
}

constexpr auto qcQTSWait = rxIdle;

// ---- The pattern's alignment. The feedback filter needs past decisions before it can help to make any.

using PastSymbols = std::array<i16, V90WorkMem::feedback_taps>;

i16 pattern_symbol(const V9xPcmModem& modem, int index) {
    constexpr PerSlot<int> pSignPattern = {1, 0, 1, -1, 0, -1};
    return wrap16(pSignPattern[index % frame_slots] * pcm_Law(modem.profile.law)[modem.qc.pattern_ucode]);
}

PastSymbols pattern_from(const V9xPcmModem& modem, int first) {
    PastSymbols symbols;
    for (i16& symbol : symbols) symbol = pattern_symbol(modem, first++);
    return symbols;
}

void qcInitEq(V9xPcmModem& modem) {
    V90Equaliser& eq = modem.eq;
    const int elapsed = frame_slots - modem.rx.count;
    for (int alignment = 0; alignment < frame_slots; ++alignment) {
        // For alignment 2 on the first run the filter is fed pattern symbols from 2 onwards, as
        // many as it has taps, and the one after them is what should have arrived. The right
        // alignment keeps the sum of the differences small.
        PastSymbols past = pattern_from(modem, alignment + elapsed);
        std::ranges::reverse(past);
        i32 feedback = 0;
        veksDotProd_16s32s32s_Sfs(past.data(), modem.profile.taps.feedback.data(), std::ssize(past), &feedback, 30);
        modem.qc.misfit[alignment] +=
            std::abs(eq.value + feedback - pattern_symbol(modem, alignment + elapsed + std::ssize(past)));
    }
    if (!last_run(modem)) return;

    const int best = static_cast<int>(std::ranges::min_element(modem.qc.misfit) - modem.qc.misfit.begin());
    // One further on than the past used above, so that the history now ends with the symbol just
    // received.
    set_feedback(eq, modem.profile.taps, pattern_from(modem, best + elapsed + 1));
    const LevelTable& levels = pcm_Law(modem.profile.law);
    for (ReferencePoints& points : eq.references) points.assign({levels[0], levels[modem.qc.pattern_ucode]});
    eq.slicing = Slicing::table;
}

// Only at the reversal does the same large symbol come twice running.
bool pattern_reverses(V9xPcmModem& modem) {
    const int point = modem.eq.sliced[modem.eq.slot];
    // Points are numbered from 1 with a sign, so 1 is the zero level and 2 the large one. The
    // pattern runs 2, 1, 2, -2, 1, -2, and the reversal follows its last -2 with another, which is
    // the first reversed symbol and so becomes slot 0.
    if (std::exchange(modem.qc.last_point, point) != point || std::abs(point) == 1) return false;
    modem.eq.slot = 0;
    return true;
}

void qcQTSBarDet(V9xPcmModem& modem) {
    if (pattern_reverses(modem)) next_row(modem);
}

// ---- ANSpcm: 79 cycles in 301 symbols, so that every slot gets to carry every one of its Ucodes (ITU-T V.92 8.3.1)

constexpr auto CosTable = [] {
    // Whole cycles in 301 entries let the index wrap without a jump. The factor sqrt(2) turns an
    // rms amplitude into a peak and still fits, as 1.42 * 2^30 is below 2^31.
    std::array<i32, 301> table{};
    for (int n = 0; n < std::ssize(table); ++n)
        table[n] = to_fixed<i32>(cmath::sqrt(2) * cmath::cos(2 * cmath::pi * (79 * n + 0.125) / 301), 30);
    return table;
}();

// By law and level: the rms amplitude, and the lowest Ucode that is compared.
constexpr int Sc1[2][4] = {{1334, 1000, 708, 500}, {667, 500, 354, 250}};
constexpr int ThUCode[2][4] = {{63, 55, 49, 40}, {62, 55, 48, 39}};

int first_compared_ucode(const V9xPcmModem& modem) {
    return ThUCode[static_cast<int>(modem.profile.law)][modem.qc.ans_pcm_level];
}

std::span<const i16> compared_levels(const V9xPcmModem& modem, int table) {
    return std::span(modem.profile.levels[table]).subspan(first_compared_ucode(modem), QcRxState::bins);
}

// Tells the slicer which bin the next symbol falls in; none, if negative.
void qcAnsPcmGen(V9xPcmModem& modem) {
    QcRxState& qc = modem.qc;
    const int law = static_cast<int>(modem.profile.law);
    // The second row of amplitudes is half the first and its factor twice as great, so both laws
    // give the same scale: 1334 * 4 and 667 * 8 are both 5336.
    const int sample =
        static_cast<int>(round_shift(i64{CosTable[qc.tone_phase]} * Sc1[law][qc.ans_pcm_level], 30)) * (4 << law);
    qc.tone_phase = (qc.tone_phase + 1) % std::ssize(CosTable);
    const int bin = ucode_of(modem.profile.law, std::abs(sample)) - first_compared_ucode(modem);
    modem.eq.ans_pcm_column = bin < QcRxState::bins ? bin : -1;
}

void qcANSpcmInit(V9xPcmModem& modem) {
    for (int table = 0; table < frame_slots; ++table)
        std::ranges::copy(compared_levels(modem, table), modem.eq.references[table].levels.begin());
    modem.eq.slicing = Slicing::ans_pcm;
    qcAnsPcmGen(modem);
}

void qcAnsPcmAv(V9xPcmModem& modem) {
    // The bin was predicted on the run before, so it has to be used before qcAnsPcmGen replaces
    // it.
    if (const int bin = modem.eq.ans_pcm_column; bin >= 0) {
        modem.qc.sums[modem.eq.slot][bin] += abs_sat(modem.eq.value);
        ++modem.qc.counts[modem.eq.slot][bin];
    }
    qcAnsPcmGen(modem);
}

int mean_distance(const V9xPcmModem& modem, int slot, int table) {
    int distance = 0;
    for (int bin = 0; bin < QcRxState::bins; ++bin)
        if (const int count = modem.qc.counts[slot][bin])
            distance += std::abs(modem.qc.sums[slot][bin] / count - compared_levels(modem, table)[bin]);
    // Bins that were never filled add nothing yet still count in the divisor: 16 bins that are
    // each 100 out give 50.
    return distance / QcRxState::bins;
}

void qcLineMatch(V9xPcmModem& modem) {
    constexpr int greatest_matching_distance = 62;
    constexpr u8 answer_tone_heard = 1;
    u8 matching_slots = 0;
    modem.line_match = 0;
    // Any slot may pick any stored table, so a frame that starts elsewhere than it did in the
    // profile can still find its levels. The choices are packed with slot 0 lowest.
    for (int slot = 0; slot < frame_slots; ++slot) {
        PerSlot<int> distances;
        for (int table = 0; table < frame_slots; ++table) distances[table] = mean_distance(modem, slot, table);
        const auto best = std::ranges::min_element(distances);
        modem.line_match |= static_cast<u32>(best - distances.begin()) << line_match_bits * slot;
        matching_slots += *best <= greatest_matching_distance;
    }
    LY2SetCramReg(*modem.ctx->cram, CommRamRegister::tone_bits, answer_tone_heard);
    const V92InfoPacket report{matching_slots, V92InfoKind::quick_connect};
    send_report(*modem.ctx, DpReplyId::DP_V92_INFO, bytes_of(report));
}

// ---- Sd and a short TRN1d

constexpr TrainingStage Trn1d_Qc_SubCnt[] = {
    {300,
     [](V9xPcmModem& m) {
         m.timing.follow_decisions({0, 3072});
         m.timing.error_limit = 512;
     }},
    {600, [](V9xPcmModem& m) { m.eq.predict(400); }},
    {3000,
     [](V9xPcmModem& m) {
         m.eq.steps = {64, 48};
         m.timing.gains = {256, 640};
     }},
};

void qcSdBarDet(V9xPcmModem& modem) {
    if (!pattern_reverses(modem)) return;
    modem.front.watches_for_silence = true;
    // qcGetDILData fills modem.dil by way of line_match before use_learned_levels reads it.
    if (stored_profile(modem)) {
        qcGetDILData(modem.profile, modem.line_match, modem.dil, modem.eq.slot_types);
        use_learned_levels(modem, {0, modem.qc.pattern_ucode});
        modem.timing.mode = TimingErrorMode::magnitudes;
        modem.timing.gains = {0, 1536};
        modem.timing.error_limit = q15_one;
    }
    expect_within(modem, 4500_ms);
    move_transmitter_on(modem);
    next_row(modem);
}

void qcTRN1dInit(V9xPcmModem& modem) {
    modem.schedule.start(Trn1d_Qc_SubCnt);
    if (stored_profile(modem)) return use_learned_levels(modem, {training_ucode});
    for (ReferencePoints& points : modem.eq.references) points.assign({modem.eq.training_level});
}

void rxTRN1d_Qc(V9xPcmModem& modem) {
    note_trn1d_sign(modem);
    modem.schedule.run(modem);
    if (!last_run(modem)) return;
    end_trn1d(modem);
    (modem.flags.v92 ? resume_v92_receiver_at_jd : resume_v90_receiver_at_jd)(modem);
}

constexpr i32 equaliser_span = 68;  // symbols
// The symbol that shows the reversal is the first of these, and the one-run row after the idle one
// takes the last: 1 + 46 + 1 = 48.
constexpr i32 reversed_symbols = 48;

// clang-format off
#define LOCK_ON_TO_PATTERN                \
    SEQ_ROW(qcEnergyDet, until_moved),    \
    SEQ_ROW(qcQTSFill, equaliser_span),   \
    SEQ_ROW(qcComputePh, 120),            \
    SEQ_ROW(qcAdjustPh, slew_symbols),    \
    SEQ_ROW(qcQTSWait, equaliser_span),   \
    SEQ_ROW(qcInitEq, frame_slots)

constexpr PcmRxRow rx_qctbl[] = {
    SEQ_ROW(qcSilenceDet, until_moved),
    LOCK_ON_TO_PATTERN,
    SEQ_ROW(qcQTSBarDet, until_moved),
    SEQ_ROW(rxIdle, reversed_symbols - 2),
    SEQ_ROW(qcANSpcmInit, 1),
    SEQ_ROW(qcAnsPcmAv, 6000),
    SEQ_ROW(qcLineMatch, 1),
    SEQ_ROW(rxIdle, until_moved),
};

constexpr PcmRxRow quick_training[] = {
    LOCK_ON_TO_PATTERN,
    SEQ_ROW(qcSdBarDet, until_moved),
    SEQ_ROW(rxIdle, reversed_symbols - 2),
    SEQ_ROW(qcTRN1dInit, 1),
    SEQ_ROW(rxTRN1d_Qc, 3900),
};
// clang-format on

void qcObjInit(QcRxState& qc, int pattern_ucode, int ans_pcm_level) {
    // Clears the filters, sums and counts left over from QTS before the same state is used on Sd.
    std::construct_at(&qc);
    qc.pattern_ucode = pattern_ucode;
    qc.ans_pcm_level = ans_pcm_level;
}

void qcDataPump(L1Context& ctx) {
    V9xRxFrontEnd& front = ctx.pcm.front;
    DSPread_16s(*ctx.afe, front.samples);
    remove_hum_or_dc(front);
    apply_gain(front);
    v90FixedEq(front);
    v90Receiver(ctx.pcm);

    PcmBlock silence{};
    DSPwrite_16s(*ctx.afe, silence);
}

}  // namespace

void qcConfig(L1Context& ctx, int level_code) {
    V9xPcmModem& modem = ctx.pcm;
    const QcProfileImage& profile = modem.profile;
    if (!modem.transfer.loaded) return;

    modem.ctx = &ctx;
    modem.flags = {};
    open_pcm_receiver(ctx, profile.phase2, profile.flags & QcProfileImage::used_hum_filter);
    v9xSyncRecoveryInit(modem.timing, profile.timing_word, profile.timing_word / timing_units_per_ppm);
    // The two bits come in the opposite order: a code of 1 means level 2, while 0 and 3 stay as
    // they are.
    qcObjInit(modem.qc, qts_ucode, static_cast<int>(reverse_bits(level_code, 2)));
    v9xRxSequencerInit(modem, rx_qctbl);
    ctx.blockPump = qcDataPump;

    // A short phase 2 measures nothing, whether or not QTS is found.
    ctx.v34.ph2Result = profile.phase2;
    modem.stats.timing_word = profile.timing_word;
}

void start_quick_training(V9xPcmModem& modem, int sd_ucode) {
    qcObjInit(modem.qc, sd_ucode, 0);
    v9xRxSequencerInit(modem, quick_training);
}

}  // namespace k41::pump
