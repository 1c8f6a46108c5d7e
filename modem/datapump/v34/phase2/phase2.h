// Phase 2 of a V.34, V.90 or V.92 start-up (11.2 of V.34): the modems exchange their capabilities, time the round
// trip, probe the line and agree on symbol rate, carrier and power. One sequencer runs it all, a sample at a time.
#pragma once

#include "modem/cram/packets.h"
#include "modem/datapump/shell/sequencer.h"
#include "modem/datapump/v34/phase2/decision.h"
#include "modem/datapump/v34/phase2/dpsk_receiver.h"
#include "modem/datapump/v34/phase2/info_frames.h"
#include "modem/datapump/v34/phase2/result.h"

namespace k41::pump {

enum class RetrainType : u8 {
    none = 0,

    // After a time-out in training: only the INFO1 frames are exchanged again.
    call_phase3 = 1,
    answer_phase3_at_once = 2,
    call_phase4 = 3,
    answer_phase4 = 4,
    answer_phase3 = 6,

    full = 7,              // the fourth in a row of a PCM call falls back
    pcm = 8,               // and return to PCM
    fall_back = 9,         // from PCM to V.34
    hold = 10,             // modem-on-hold, at this end's request
    no_upstream_pcm = 11,  // from V.92 to V.90
    v34 = 12,              // a full retrain that never returns to PCM
};

// Options that the controller writes, as the words of DSP memory that it knows them by.
struct Ph2Straps {
    static constexpr u16 asymmetric = 0x0001;          // of `options`; bits 8-11 ask for a power reduction in dB
    static constexpr u16 ignore_power_drop = 0x1000;   // of `features`
    static constexpr u16 unwritten_features = 0x757F;  // ignore_power_drop among them

    u16 word0;
    u16 carriers;
    u16 options;
    u16 features;
    u8 symbol_rates;  // a bit for each SymbolRateIndex
};

enum class Info0Exchange : u8 { waiting, retraining, received, repeating, ending };

struct HoldExchange {
    MhFrame to_send;  // 0: nothing new
    int timer;        // samples without an MH that end the exchange
    bool listening;   // for the answer tone
    V92InfoPacket report;
};

constexpr int phase2_timer_off = -1;
constexpr int phase2_energy_budget = 5 * phase2_sample_rate;

// Four one-pole low-pass sections.
using DcEstimateState = std::array<i32, 4>;

// The time that samples spend in the front end, from being written to being read back as an echo.
struct FrontEndDelay {
    int tx_blocks;
    int rx_blocks;
    int samples;

    int total() const { return (tx_blocks + rx_blocks) * v34_block_samples + samples; }
};

struct Ph2State {
    Ph2Straps straps;
    BasicSeqState<Ph2State> seq;
    Ph2TxState tx;
    DpskRxState rx;
    ChAnState analyser;
    DecBlState decision;
    Ph2Result* result;

    Info0Frame local, remote;
    Info1cFrame info1c;
    Info1aFrame info1a;
    Info0Exchange exchange;
    HoldExchange hold;

    bool calling;  // in half duplex, also the source. Towards a digital modem this end always answers.
    bool pcm;
    bool half_duplex;
    bool short_phase2;
    bool upstream_pcm;  // wanted
    bool only_2400;
    bool dynamic_buffering;

    RetrainType retrain_type;
    int pcm_retrains;  // in a row
    bool retraining;
    bool recovering;
    bool link_lost;
    bool finished;

    // All in samples.
    FrontEndDelay front_end;
    int own_delay;   // the front end's and the DPSK receiver's
    int delay;       // left of a Wait_Delay or of the closing silence
    int timer;       // runs down to 0; negative when off
    int round_trip;  // runs up once started
    int rtd;
    int energy_budget;
    int silence_sent;

    AgcSetting v8_agc;
    DcEstimateState dc_stages;
    i16 sample, dc;

    bool pcm_phase2() const { return pcm && retrain_type != RetrainType::fall_back; }
};

// In symbols at that symbol rate: the time from sending a symbol to hearing its echo, through the front end alone or
// over the line's round trip (in samples at 9600 Hz; at least 32) too. The far echo canceller works that far back.
int own_delay_symbols(const Ph2State& ph2);
int echo_delay_symbols(const Ph2State& ph2, int rtd, int symbol_rate);

void Ph2Init(L1Context& ctx);   // once
void Ph2Clear(L1Context& ctx);  // between calls; keeps the straps
void Ph2Config(L1Context& ctx);
void Ph2Retrain(L1Context& ctx, RetrainType type);
void Ph2DataPump(L1Context& ctx);

// One block of samples through the sequencer, without the hand-over to phase 3.
void run_phase2_block(L1Context& ctx);

enum class Ph2ControlOp : u8 { eliminate_symbol_rate, reset_pcm_retrains, short_phase2, half_duplex };
void Ph2Control(L1Context& ctx, Ph2ControlOp op, int value = 0);

// For the next phase 2, by SymbolRateIndex. 2400 is always offered; eliminating it takes 3429 away instead.
void Ph2EliminateSymbolRate(L1Context& ctx, int symbol_rate);
void Ph2EliminateAllSymbolRatesAbove(L1Context& ctx, int symbol_rate);

void MakeResult(L1Context& ctx);
void InitPhase3(L1Context& ctx);

// The MD that trains an echo canceller over this round trip, in units of 35 ms.
int getMDLength(int rtd, bool calling);

// The same in symbols; bit 15 marks a long round trip.
u16 getMDLength(int rtd, int symbol_rate, bool calling);

}  // namespace k41::pump
