// The procedures of phase 2, as tables. Counts are samples at 9600 Hz.
#include "modem/datapump/v34/phase2/handlers.h"

namespace k41::pump {
namespace {

// clang-format off

// The far end's reversal is answered by one of ours, 40 ms later at the line's terminals.
#define ANSWER_REVERSAL \
    SEQ_ROW(Init_AddDelay, 1), SEQ_ROW(Wait_Delay, until_moved), SEQ_ROW(Send_PhaseRev, 1)

// Until nothing that is heard can still be an answer to something sent before.
#define WAIT_OWN_DELAY \
    SEQ_ROW(Init_OwnDelay, 1), SEQ_ROW(Wait_Delay, until_moved)

// L1 for 160 ms, then L2 until the far end's tone.
#define SEND_PROBE(l1_rest) \
    SEQ_ROW(Send_L1, 1), SEQ_ROW(Discard_Samples, l1_rest), SEQ_ROW(Send_L2, 1)

// The decision is split over two samples some way apart, so that no block bears it all.
#define ANALYSE_PROBE(gap) \
    SEQ_ROW(Init_Analiser, 1), SEQ_ROW(Analise_Chirp, until_moved), SEQ_ROW(Discard_Samples, gap), \
    SEQ_ROW(Analise_Chirp1, 1)

// The INFO0 receiver opens while we are still silent, so that a far end that starts sooner is
// heard. A row of count 1 takes a sample as well: 1 + 1 + 430 = 432 samples, 45 ms.
#define OPENING_SILENCE \
    SEQ_ROW(Send_Silence2, 1), SEQ_ROW(Init_Info0_Recv, 1), SEQ_ROW(Discard_Samples, 430)

// 1 + 719 = 720 samples, 75 ms.
#define RETRAIN_SILENCE \
    SEQ_ROW(Send_Silence2, 1), SEQ_ROW(Discard_Samples, 719)

// The last row has no count, so the silence holds for as long as the sequence is left standing
// here.
#define EXIT \
    SEQ_ROW(Exit_Phase2, 1), SEQ_ROW(Send_Silence2, until_moved)

// For a side that has just been sending: its silence is counted before the exit. A side that is
// already silent uses EXIT alone.
#define EXIT_AFTER_SILENCE \
    SEQ_ROW(ChargePhase2Phase3SilenceCounter, 1), SEQ_ROW(Send_SilenceFollowedByNextPhase, until_moved), EXIT

// INFO1c has to be out whole before the silence, which would cut it off. The caller is then silent
// already and needs no counted silence at the end.
#define CALL_INFO1 \
    SEQ_ROW(Send_Info1c, 1), SEQ_ROW(Wait_Info1c_Done, until_moved), SEQ_ROW(Send_Silence2, 1), \
    SEQ_ROW(Init_Info1a_Recv, 1), SEQ_ROW(Wait_Info1a, until_moved), EXIT

// Init_Info1c_Recv is left to the tables that use this, since one of them has a further wait
// between it and Wait_Info1c. The main table spells these rows out, because it has to take the
// extra gain off before INFO1a.
#define ANSWER_INFO1 \
    SEQ_ROW(Wait_Info1c, until_moved), SEQ_ROW(Send_Info1a, 1), \
    SEQ_ROW(Wait_Info1a_Done, until_moved), EXIT_AFTER_SILENCE

// ---- The start.

constexpr Ph2Row Ph2Call_StartTbl[] = {
    OPENING_SILENCE,
    SEQ_ROW(Send_Info0, 1),
    SEQ_ROW(Wait_Info0a, until_moved),
    SEQ_ROW(Start_MainSeq, 1),
};

// The guard tone is set before the first signal. The transmitter adds it to modulated signals
// alone, so silence and the probe go out without it.
constexpr Ph2Row Ph2Ans_StartTbl[] = {
    OPENING_SILENCE,
    SEQ_ROW(On_GuardLow, 1),
    SEQ_ROW(Send_Info0, 1),
    SEQ_ROW(Wait_Info0c, until_moved),
    SEQ_ROW(Start_MainSeq, 1),
};

// ---- Ranging, probing and INFO1 (11.2.1 of V.34).

constexpr Ph2Row Ph2Call_MainTbl[] = {
    ANSWER_REVERSAL,
    SEQ_ROW(Start_RTD, 1),
    SEQ_ROW(Discard_Samples, 95),
    SEQ_ROW(Send_Silence2, 1),
    SEQ_ROW(Discard_Samples, 192),
    WAIT_OWN_DELAY,
    SEQ_ROW(Calculate_RTD, until_moved),
    ANALYSE_PROBE(95),
    SEQ_ROW(Send_Tone, 1),
    SEQ_ROW(Wait_Carrier, until_moved),
    SEQ_ROW(Wait_PhaseRev6, until_moved),
    ANSWER_REVERSAL,
    SEQ_ROW(Discard_Samples, 95),
    SEND_PROBE(1535),
    SEQ_ROW(Wait_ToneA, until_moved),
    CALL_INFO1,
};

// The mirror of the caller's table: here we probe first while the caller analyses, then the parts
// change over. The tone between the two lasts 1 + 479 = 480 samples, 50 ms, before its reversal.
// The additional gain covers just the wait for INFO1c.
constexpr Ph2Row Ph2Ans_MainTbl[] = {
    SEQ_ROW(Send_PhaseRev, 1),
    SEQ_ROW(Start_RTD, 1),
    SEQ_ROW(Discard_Samples, 288),
    WAIT_OWN_DELAY,
    SEQ_ROW(Calculate_RTD, until_moved),
    ANSWER_REVERSAL,
    SEQ_ROW(Discard_Samples, 94),
    SEND_PROBE(1535),
    SEQ_ROW(ChargeRecovery3Timer, 1),
    SEQ_ROW(Wait_ToneB, until_moved),
    SEQ_ROW(Send_Tone, 1),
    SEQ_ROW(Discard_Samples, 479),
    SEQ_ROW(Send_PhaseRev, 1),
    SEQ_ROW(Discard_Samples, 95),
    SEQ_ROW(Send_Silence2, 1),
    SEQ_ROW(Discard_Samples, 192),
    WAIT_OWN_DELAY,
    SEQ_ROW(Wait_PhaseRev, until_moved),
    ANALYSE_PROBE(96),
    SEQ_ROW(Send_Tone, 1),
    SEQ_ROW(Init_Info1c_Recv, 1),
    SEQ_ROW(EnableAdditionalTxGain, 1),
    SEQ_ROW(Wait_Info1c, until_moved),
    SEQ_ROW(DisableAdditionalTxGain, 1),
    SEQ_ROW(Send_Info1a, 1),
    SEQ_ROW(Wait_Info1a_Done, until_moved),
    EXIT_AFTER_SILENCE,
};

// ---- V.92's short phase 2, which takes the line to be as it was.

constexpr Ph2Row Ph2_ShortPhase2_MainTbl[] = {
    SEQ_ROW(Send_Tone, 1),
    SEQ_ROW(Wait_PhaseRev_or_Info0RecoveryRequest, until_moved),
    ANSWER_REVERSAL,
    SEQ_ROW(Discard_Samples, 96),
    SEQ_ROW(Send_Info1a_ShortPhase2, 1),
    SEQ_ROW(Wait_Info1a_Done, until_moved),
    EXIT_AFTER_SILENCE,
};

// Unlike the other tables that wait for INFO0, this has no row that opens its receiver or starts a
// signal.
constexpr Ph2Row Ph2_ShortPhase2_Info0_Recovery[] = {
    SEQ_ROW(Wait_Info0c, until_moved),
    SEQ_ROW(Start_MainSeq, 1),
};

// ---- Half duplex (12.2 of V.34): only the source probes.

constexpr Ph2Row Ph2_HalfDuplex_SourceModem_StartTbl[] = {
    OPENING_SILENCE,
    SEQ_ROW(Send_Info0, 1),
    SEQ_ROW(Wait_Info0, until_moved),
    SEQ_ROW(Wait_PhaseRev, until_moved),
    SEQ_ROW(Start_MainSeq, 1),
};

// There is no wait for a reversal as in the source's table, because the recipient sends the first
// one, from its main table.
constexpr Ph2Row Ph2_HalfDuplex_RecipientModem_StartTbl[] = {
    OPENING_SILENCE,
    SEQ_ROW(Send_Info0, 1),
    SEQ_ROW(Wait_Info0, until_moved),
    SEQ_ROW(Start_MainSeq, 1),
};

// The start table ends on the far end's reversal, so the answer to it has to come first here: any
// row put before it would add to the 40 ms.
constexpr Ph2Row Ph2_HalfDuplex_SourceModem_MainTbl[] = {
    ANSWER_REVERSAL,
    SEQ_ROW(Discard_Samples, 96),
    SEND_PROBE(1536),
    // The source has timed no round trip, so that L2's own time-out would not allow for a long one.
    SEQ_ROW(ChargeRecovery3Timer, 1),
    SEQ_ROW(Wait_ToneB, until_moved),
    SEQ_ROW(Send_Tone, 1),
    SEQ_ROW(Init_InfoH_Recv, 1),
    SEQ_ROW(Wait_InfoH, until_moved),
    EXIT_AFTER_SILENCE,
};

// The recipient is the side that times the round trip. Wait_Info1a_Done serves for INFOh too: the
// transmitter reports that a frame has ended, not which one.
constexpr Ph2Row Ph2_HalfDuplex_RecipientModem_MainTbl[] = {
    SEQ_ROW(Discard_Samples, 480),
    SEQ_ROW(Send_PhaseRev, 1),
    SEQ_ROW(Start_RTD, 1),
    SEQ_ROW(Discard_Samples, 94),
    SEQ_ROW(Send_Silence2, 1),
    SEQ_ROW(Calculate_RTD, until_moved),
    ANALYSE_PROBE(95),
    SEQ_ROW(Send_Tone, 1),
    SEQ_ROW(Wait_Carrier, until_moved),
    SEQ_ROW(Discard_Samples, 240),
    SEQ_ROW(Send_InfoH, 1),
    SEQ_ROW(Wait_Info1a_Done, until_moved),
    SEQ_ROW(Send_Silence2, 1),
    EXIT,
};

// ---- Retrains (11.5 of V.34) and recovery.

constexpr Ph2Row Ph2Call_RetrainTbl[] = {
    RETRAIN_SILENCE,
    SEQ_ROW(Send_Tone, 1),
    SEQ_ROW(Init_Info0_Recv, 1),
    SEQ_ROW(Wait_Info0a, until_moved),
    SEQ_ROW(Start_MainSeq, 1),
};

// A retrain opens with the tone in place of INFO0, and the INFO0 receiver starts after the
// silence, not within it.
constexpr Ph2Row Ph2Ans_RetrainTbl[] = {
    RETRAIN_SILENCE,
    SEQ_ROW(On_GuardLow, 1),
    SEQ_ROW(Send_Tone, 1),
    SEQ_ROW(Init_Info0_Recv, 1),
    SEQ_ROW(Wait_Info0c, until_moved),
    SEQ_ROW(Start_MainSeq, 1),
};

// Has to end on a reversal just heard, since the caller's main table begins by answering it.
constexpr Ph2Row Ph2Call_Recov3Tbl[] = {
    SEQ_ROW(Send_Silence2, 1),
    SEQ_ROW(Wait_Carrier, until_moved),
    SEQ_ROW(Send_Tone, 1),
    SEQ_ROW(Wait_PhaseRev, until_moved),
    SEQ_ROW(Start_MainSeq, 1),
};

// The counterpart of the caller's: 1 + 479 samples, 50 ms of tone, then the main table, which
// opens with our own reversal.
constexpr Ph2Row Ph2Ans_Recov3Tbl[] = {
    SEQ_ROW(Discard_Samples, 1),
    SEQ_ROW(Wait_Carrier, until_moved),
    SEQ_ROW(On_GuardLow, 1),
    SEQ_ROW(Send_Tone, 1),
    SEQ_ROW(Discard_Samples, 479),
    SEQ_ROW(Start_MainSeq, 1),
};

// Goes straight to INFO1, without ranging or probing. The caller stays silent until the answerer's
// marks arrive.
constexpr Ph2Row Ph2Call_RecovPh3Tbl[] = {
    SEQ_ROW(Send_Silence2, 1),
    SEQ_ROW(Wait_Infomarks, until_moved),
    CALL_INFO1,
};

constexpr Ph2Row Ph2Ans_RecovPh3Tbl[] = {
    RETRAIN_SILENCE,
    SEQ_ROW(On_GuardLow, 1),
    SEQ_ROW(Send_Infomarks, 1),
    SEQ_ROW(Init_Info1c_Recv, 1),
    SEQ_ROW(Discard_MDLength, until_moved),
    ANSWER_INFO1,
};

// As above, but without the opening silence and the discarded MD length.
constexpr Ph2Row Ph2Ans_RecovPh31Tbl[] = {
    SEQ_ROW(On_GuardLow, 1),
    SEQ_ROW(Send_Infomarks, 1),
    SEQ_ROW(Init_Info1c_Recv, 1),
    ANSWER_INFO1,
};

// Here the caller sends marks first, after 1 + 671 = 672 samples, 70 ms. The transmitter does not
// refill its pulse filter when a frame follows marks, so the carrier runs on unbroken.
constexpr Ph2Row Ph2Call_RecovPh4Tbl[] = {
    SEQ_ROW(Send_Silence2, 1),
    SEQ_ROW(Discard_Samples, 671),
    SEQ_ROW(Send_Infomarks, 1),
    SEQ_ROW(Wait_Infomarks, until_moved),
    CALL_INFO1,
};

// Silent until the caller's marks come. It has to be paired with the caller's phase 4 table:
// against the phase 3 one, both ends would wait in silence.
constexpr Ph2Row Ph2Ans_RecovPh4Tbl[] = {
    SEQ_ROW(Send_Silence2, 1),
    SEQ_ROW(Wait_Infomarks, until_moved),
    SEQ_ROW(On_GuardLow, 1),
    SEQ_ROW(Send_Infomarks, 1),
    SEQ_ROW(Init_Info1c_Recv, 1),
    ANSWER_INFO1,
};

// ---- Modem-on-hold (9.10 of V.92), at the far end's request and at ours.

constexpr Ph2Row Ph2Call_MoHTbl[] = {
    SEQ_ROW(Send_Silence2, 1),
    SEQ_ROW(Init_MH_Recv, 1),
    SEQ_ROW(Wait_End_MH_ans, until_moved),
    SEQ_ROW(Wait_ANSam, until_moved),
};

// Ours is the request here, so we send MH before listening for one. Both hold tables end waiting
// for ANSam, with no exit to phase 3.
constexpr Ph2Row Ph2Ans_MoHTbl[] = {
    RETRAIN_SILENCE,
    SEQ_ROW(Send_Tone, 1),
    SEQ_ROW(Wait_RT, until_moved),
    SEQ_ROW(Send_MH, 1),
    SEQ_ROW(Init_MH_Recv, 1),
    SEQ_ROW(Wait_MH, until_moved),
    SEQ_ROW(Wait_End_MH, until_moved),
    SEQ_ROW(Wait_ANSam, until_moved),
};

// clang-format on

using Table = std::span<const Ph2Row>;

}  // namespace

// The spans point to constant tables and stay valid. In half duplex, the calling side is the
// source.
Table sequence_of(const Ph2State& ph2, Ph2Sequence sequence) {
    const auto by_role = [&](Table call, Table answer) { return ph2.calling ? call : answer; };
    switch (sequence) {
    case Ph2Sequence::start:
        if (ph2.half_duplex)
            return by_role(Ph2_HalfDuplex_SourceModem_StartTbl, Ph2_HalfDuplex_RecipientModem_StartTbl);
        return by_role(Ph2Call_StartTbl, Ph2Ans_StartTbl);
    case Ph2Sequence::main:
        // Tested first, so that the short phase 2 flags have no say in half duplex.
        if (ph2.half_duplex) return by_role(Ph2_HalfDuplex_SourceModem_MainTbl, Ph2_HalfDuplex_RecipientModem_MainTbl);
        // Both ends must have asked for it, and only the answerer's table changes: with one flag
        // set it gets Ph2Ans_MainTbl, with both the short one. The caller runs its full table
        // either way.
        if (ph2.short_phase2 && ph2.remote.short_phase2) return by_role(Ph2Call_MainTbl, Ph2_ShortPhase2_MainTbl);
        return by_role(Ph2Call_MainTbl, Ph2Ans_MainTbl);
    case Ph2Sequence::retrain: return by_role(Ph2Call_RetrainTbl, Ph2Ans_RetrainTbl);
    case Ph2Sequence::lost_reversal: return by_role(Ph2Call_Recov3Tbl, Ph2Ans_Recov3Tbl);
    case Ph2Sequence::info1_again: return by_role(Ph2Call_RecovPh3Tbl, Ph2Ans_RecovPh3Tbl);
    // The role is not looked at, though the table waits for INFO0c, the caller's frame.
    case Ph2Sequence::short_info0_again: return Ph2_ShortPhase2_Info0_Recovery;
    case Ph2Sequence::hold_granted: return Ph2Call_MoHTbl;
    }
    // A value with no case gets an empty table.
    return {};
}

// These types carry the role themselves, and it is not checked against ph2.calling: whoever picks
// one must match it to our side.
Table sequence_of(const Ph2State& ph2, RetrainType type) {
    switch (type) {
    case RetrainType::call_phase3: return Ph2Call_RecovPh3Tbl;
    case RetrainType::answer_phase3_at_once: return Ph2Ans_RecovPh31Tbl;
    case RetrainType::call_phase4: return Ph2Call_RecovPh4Tbl;
    case RetrainType::answer_phase4: return Ph2Ans_RecovPh4Tbl;
    case RetrainType::answer_phase3: return Ph2Ans_RecovPh3Tbl;
    case RetrainType::hold: return Ph2Ans_MoHTbl;
    // Any other type means a full retrain, with the role taken from ph2.
    default: return sequence_of(ph2, Ph2Sequence::retrain);
    }
}

}  // namespace k41::pump
