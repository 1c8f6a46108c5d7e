// The rows from which the sequences of phase 2 are made. Each handler runs once a sample.
#pragma once

#include "modem/datapump/v34/phase2/phase2.h"

namespace k41::pump {

using Ph2Row = BasicSeqEntry<Ph2State>;

enum class Ph2Sequence : u8 {
    start,
    main,
    retrain,
    lost_reversal,  // the round trip could not be timed
    info1_again,    // no INFO1 came
    short_info0_again,
    hold_granted,  // the far end asks for hold
};

// The table for this modem's role.
std::span<const Ph2Row> sequence_of(const Ph2State& ph2, Ph2Sequence sequence);
std::span<const Ph2Row> sequence_of(const Ph2State& ph2, RetrainType type);

inline void next_row(Ph2State& ph2) { SeqCtrl(ph2.seq, SEQ_END_ENTRY); }
inline void jump(Ph2State& ph2, Ph2Sequence to) { SeqCtrl(ph2.seq, SEQ_GOTO_NEXT_RUN, sequence_of(ph2, to)); }
inline bool heard(Ph2State& ph2, DpskEvent event) { return dpsk_GetLastEvent(ph2.rx) == event; }
inline bool timed_out(const Ph2State& ph2) { return ph2.timer == 0; }

// Puts an end to a row that had none.
inline void end_row_after(Ph2State& ph2, int samples) {
    if (ph2.seq.count == until_moved) SeqCtrl(ph2.seq, SEQ_SET_COUNT, samples);
}

// Sets the time within which a repeated exchange of INFO1 must succeed.
void begin_recovery(Ph2State& ph2);

// Starts phase 2 over, from its tones.
void retrain_in_phase2(Ph2State& ph2);

// ---- Signals and their timing.
void Discard_Samples(Ph2State& ph2);
void Discard_MDLength(Ph2State& ph2);
void Send_Silence2(Ph2State& ph2);
void Send_Tone(Ph2State& ph2);
void Send_PhaseRev(Ph2State& ph2);
void Send_Infomarks(Ph2State& ph2);
void Send_L1(Ph2State& ph2);
void Send_L2(Ph2State& ph2);
void On_GuardLow(Ph2State& ph2);
void EnableAdditionalTxGain(Ph2State& ph2);
void DisableAdditionalTxGain(Ph2State& ph2);
void Start_MainSeq(Ph2State& ph2);
void Start_RTD(Ph2State& ph2);
void Calculate_RTD(Ph2State& ph2);
void Init_OwnDelay(Ph2State& ph2);
void Init_AddDelay(Ph2State& ph2);
void Wait_Delay(Ph2State& ph2);
void ChargeRecovery3Timer(Ph2State& ph2);
void Wait_Carrier(Ph2State& ph2);
void Wait_PhaseRev(Ph2State& ph2);
void Wait_PhaseRev6(Ph2State& ph2);
void Wait_ToneA(Ph2State& ph2);
void Wait_ToneB(Ph2State& ph2);
void Init_Analiser(Ph2State& ph2);
void Analise_Chirp(Ph2State& ph2);
void Analise_Chirp1(Ph2State& ph2);
void ChargePhase2Phase3SilenceCounter(Ph2State& ph2);
void Send_SilenceFollowedByNextPhase(Ph2State& ph2);
void Exit_Phase2(Ph2State& ph2);

// ---- INFO0.
void Send_Info0(Ph2State& ph2);
void Init_Info0_Recv(Ph2State& ph2);
void Wait_Info0a(Ph2State& ph2);
void Wait_Info0c(Ph2State& ph2);
void Wait_Info0(Ph2State& ph2);
void Wait_PhaseRev_or_Info0RecoveryRequest(Ph2State& ph2);

// ---- INFO1 and INFOh.
void FillInfo1c(Ph2State& ph2);
void FillInfo1a(Ph2State& ph2);
void FillInfoH(Ph2State& ph2);
void Send_Info1c(Ph2State& ph2);
void Send_Info1a(Ph2State& ph2);
void Send_Info1a_ShortPhase2(Ph2State& ph2);
void Send_InfoH(Ph2State& ph2);
void Wait_Info1c_Done(Ph2State& ph2);
void Wait_Info1a_Done(Ph2State& ph2);
void Init_Info1a_Recv(Ph2State& ph2);
void Init_Info1c_Recv(Ph2State& ph2);
void Init_InfoH_Recv(Ph2State& ph2);
void Wait_Info1a(Ph2State& ph2);
void Wait_Info1c(Ph2State& ph2);
void Wait_InfoH(Ph2State& ph2);
void Wait_Infomarks(Ph2State& ph2);

// ---- Modem-on-hold.
void Wait_RT(Ph2State& ph2);
void Send_MH(Ph2State& ph2);
void Init_MH_Recv(Ph2State& ph2);
void Wait_MH(Ph2State& ph2);
void Wait_End_MH(Ph2State& ph2);
void Wait_End_MH_ans(Ph2State& ph2);
void Wait_ANSam(Ph2State& ph2);

}  // namespace k41::pump
