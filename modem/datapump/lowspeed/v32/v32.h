// V.32 and V.32bis: 2400 baud, echo-cancelled, on a block pump of its own (48 samples at 7200 Hz).
//
//   calling     AA------CC-----                        S S' TRN R2------------------E data
//   answering      AC-------CA-----AC  S S' TRN R1-------           S S' TRN R3-------E data
//
// The reversals measure the round trip. Each end trains its echo canceller on its own first TRN, while the other is
// silent, and its equaliser on the other's.
#pragma once

#include "modem/datapump/lowspeed/v32/echo_canceller.h"
#include "modem/datapump/lowspeed/v32/receiver.h"

namespace k41::pump {

struct L1Context;

enum class V32Role { loop_back, calling, answering };

// What the receiver has found out and the transmitter waits for.
struct V32Exchange {
    int round_trip = 0;  // samples, with both ends' turn-round
    bool aa_heard = false;
    bool s_heard = false;
    bool ending_heard = false;
    v32::RateSignal signal_heard{};
    v32::V32RateWord word_heard = 0;
    v32::V32RateWord bearable = 0;  // the rates that the line allowed when that word came
    bool renegotiating = false;
};

struct V32Modem {
    V32Role role{};
    i16 gain = 0;
    v32::V32RateWord offer = 0;
    int retrains = 0;
    int retrain_blocks_left = 0;  // 0 unless a retrain is under way
    HumFilterState hum;
    V32Exchange exchange;
    v32::V32Transmitter tx;
    v32::V32EchoCanceller echo;
    v32::V32Receiver rx;

    // The error average as it was a moment ago, before a preamble could spoil it.
    int quality_blocks = 0;
    i32 last_error = 0, settled_error = 0;

    bool answering() const { return role == V32Role::answering; }
};

// Installs the V.32 block pump and starts the start-up procedure.
void V32bConfig(L1Context& ctx, V32Role role);
void V32_DataPump(L1Context& ctx);

// Starts a retrain (V.32bis clause 7).
void InitV32RT(L1Context& ctx);

// Starts a rate renegotiation (clause 8), unless one is under way.
void V32ConfigRR(L1Context& ctx);

// Takes the controller's capability byte during a call; with no rate in it, the next renegotiation clears down.
void SetV32RateWord(L1Context& ctx, u8 capabilities);

}  // namespace k41::pump
