// The rows from which the receiver's sequences are made.
#pragma once

#include "modem/datapump/v34/rx/receiver.h"

namespace k41::pump {

// The settings of the adaptive loops that several rows share.
namespace v34_loop {
constexpr EqualiserSteps training_steps = {6000, 750};
constexpr EqualiserSteps data_steps = {768, 30};
constexpr PllGains training_carrier = {2684354, 447392};
constexpr PllGains data_carrier = {429496, 149130};
constexpr PllGains training_clock = {8589934, 81344};
constexpr PllGains data_clock = {11302545, 94187};
constexpr int training_jitter_step = 70;
constexpr int data_jitter_step = 10;
}  // namespace v34_loop

// V34ToneDetectorState::repetitions beyond which the signal is S.
constexpr int s_repetitions = 50;

void ResetTimer(V34RxRecord& rx);
void TestState(V34RxRecord& rx);  // takes symbols and does nothing with them

// ---- Phase 3: the far end's signals.
void WaitAFESet(V34RxRecord& rx);
void AGCOn(V34RxRecord& rx);
void ReceiveHDX_S_S(V34RxRecord& rx);  // without an MD to wait out, it skips the next two rows
void WaitNextS(V34RxRecord& rx);
void InitEqCorr(V34RxRecord& rx);
void WaitSSbar(V34RxRecord& rx);
void WaitPP(V34RxRecord& rx);
void CollectPP(V34RxRecord& rx);
void EqFastTraining(V34RxRecord& rx);
void WaitTRN(V34RxRecord& rx);
void InitHDXTRN(V34RxRecord& rx);
void train_on_trn(V34RxRecord& rx);  // WaitJ without the watch for J
void WaitJ(V34RxRecord& rx);
void WaitAfterJ(V34RxRecord& rx);
void ReceiveNonJ(V34RxRecord& rx);

// ---- Phase 3: this end's echo.
void StartEchoTraining(V34RxRecord& rx);
void WaitSendMD(V34RxRecord& rx);
void ReceiveNearEcho(V34RxRecord& rx);
void NoRsv(V34RxRecord& rx);
void HDXEchoTraining(V34RxRecord& rx);
void HDXFarEchoTraining(V34RxRecord& rx);
void WaitEnergyUp(V34RxRecord& rx);

// ---- Phase 4.
void ReceivePh4S_S(V34RxRecord& rx);
void PhaseUpdate(V34RxRecord& rx);
void ReceiveFDX_S(V34RxRecord& rx);
void ReceiveFDXNonS(V34RxRecord& rx);
void InitRxPh4(V34RxRecord& rx);
void WaitPwrSet(V34RxRecord& rx);
void EqFDXOn(V34RxRecord& rx);
void ReceiveFirstFDXTRN(V34RxRecord& rx);
void PrecodingTraining(V34RxRecord& rx);
void WaitMP(V34RxRecord& rx);  // followed by ReceiveMP; E leads to the row after that
void ReceiveMP(V34RxRecord& rx);

// For any receiver that fills `bits`. A good frame is left in `mp`.
void WaitMPCommon(V34RxRecord& rx);
enum class MpReception : u8 { incomplete, good, bad };
MpReception AnalizeMP(V34RxRecord& rx);

// Adds up the error over 256 symbols of TRN, and then gives the rate that it allows.
std::optional<int> measure_rate(V34RxRecord& rx);

// The highest receive rate that the controller allows.
int host_rate_limit(const V34RxRecord& rx);

// ---- Data.
void DataModeInit(V34RxRecord& rx);  // from the local MP, and the rate and auxiliary channel of `decoder.params`
void set_data_loops(V34RxRecord& rx);
void ViterbiFillingB1(V34RxRecord& rx);
void ReceiveB1(V34RxRecord& rx);
void ReceiveData(V34RxRecord& rx);

// ---- Changes of rate.
void V34MCCRxAnalizeFrame(V34RxRecord& rx, u64 bits);
void follow_mcc(V34RxRecord& rx, bool frame_decoded);  // after every symbol of data
bool MCCRenegStart(V34RxRecord& rx);                   // false while an earlier request is still open
void receive_renegotiation(V34RxRecord& rx);           // the far end's S has been heard
void InitRRen(V34RxRecord& rx);
void InitRxRRen(V34RxRecord& rx);

// clang-format off

// From the far end's S in phase 3 to the start of its TRN.
#define V34_RX_TRAIN_ON_PP \
    SEQ_ROW(InitEqCorr, 1), SEQ_ROW(WaitSSbar, until_moved), SEQ_ROW(WaitPP, until_moved), \
    SEQ_ROW(CollectPP, until_moved), SEQ_ROW(EqFastTraining, 1), SEQ_ROW(WaitTRN, until_moved), SEQ_ROW(InitHDXTRN, 1)

#define V34_RX_DATA \
    SEQ_ROW(DataModeInit, 1), SEQ_ROW(ViterbiFillingB1, until_moved), SEQ_ROW(ReceiveB1, until_moved), \
    SEQ_ROW(ReceiveData, until_moved)

// From the far end's TRN in phase 4.
#define V34_RX_RATE_CHOICE_AND_DATA \
    SEQ_ROW(ReceiveFirstFDXTRN, until_moved), SEQ_ROW(PrecodingTraining, until_moved), \
    SEQ_ROW(WaitMP, until_moved), SEQ_ROW(ReceiveMP, until_moved), SEQ_ROW(ResetTimer, 1), V34_RX_DATA

// clang-format on

}  // namespace k41::pump
