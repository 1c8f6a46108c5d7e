// The receiver of the fax modems. Its sequencer runs once a symbol: the rows look at the signal, say what the symbol
// was or should have been, and set the loops' gains.
#pragma once

#include "modem/datapump/dsp/filters.h"
#include "modem/datapump/fax/alternation.h"
#include "modem/datapump/fax/demodulator.h"
#include "modem/datapump/fax/gain_control.h"
#include "modem/datapump/fax/line_code.h"
#include "modem/datapump/shell/framer.h"
#include "modem/datapump/shell/sequencer.h"

namespace k41::pump::fax {

// Kept from a V.17 long training for the short ones that follow it.
struct ShortTrainStore {
    LearntChannel learnt;
    Iq timing_vector;  // of the alternation, at the sampling instants that the equaliser expects
};

// How loud the symbols come out of the gain that the training is frozen with, and how far they stray from that.
struct SymbolLevels {
    i32 mean = FaxAgc::target;
    i32 stray = FaxAgc::target / 4;  // the mean difference from `mean`, about what a clean line gives
    int symbols = 0;                 // that they were taken over
};

// What is found out afresh in every burst.
struct Burst {
    AlternationDetector alternation;
    ChannelEstimator estimator;
    SymbolLoop loop;
    LineCode code;
    bool equalising = false;
    int click_in_line = 0;   // symbols that a click held for stays in the equaliser's line
    i32 training_error = 0;  // the training's recent mean, by the points' rough length

    // The short training.
    Iq timing_sum;
    Iq carrier_sum;                 // of the alternation's line at the carrier
    std::array<Iq, 2> altFirsts{};  // the alternation's two points as they come out of the stored equaliser
    int expected_point = point_a;

    // Data.
    ViterbiDecoder viterbi;
    TrellisUnmapper unmapper;
    int untraced_symbols = 0;
    bool enable_rx_uart = false;
    RxBitGroup to_framer;          // until the end of the block
    i32 radDropCnt = 0;            // grows while the points huddle at the origin
    SymbolLevels training_levels;  // V.17's, for the clicks in its training
};

// Loud symbols over a steady gain that were not taken for a click, until they are judged one or not.
struct LoudRun {
    bool pending = false;
    int symbols = 0;  // since the first
    FaxAgc before{};  // the gain as it stood before them
};

struct FaxReceiver {
    SeqState seq{};
    int codec_gain_db = 0;

    HumFilterState hum{};
    Demodulator front{};
    FaxAgc agc{};
    EqualiserLine line{};
    bool clear_delay = true;  // the line is kept empty, as in silence

    i32 block_energy = 0;          // so far
    bool gain_on_its_way = false;  // in this block: its energy says nothing of a fade
    bool faded = false;            // the last block fell far below what the gain was set for
    int loud_symbols = 0;          // in a row, twice as loud as the gain was set for or more
    int settled_symbols = 0;       // in a row, at about the gain's target and holding the alternation's lines
    int click_symbols = 0;         // that a click stays in the alternation's windows
    int steady_symbols = 0;        // in a row, at about the gain's target, whatever the lines hold
    LoudRun loud_run{};
    i32 last_agc_erg = 0;  // the gain's output in the symbol before
    int level_dbm = 0;

    Burst burst{};
};

// receiver.cpp
// Against DC and mains hum, one line sample x: returns 2^14 times the filtered sample.
i32 FaxHumRun(HumFilterState& state, i16 x);
// The same over samples in groups of eight, each replaced by its filtered sample, saturated.
constexpr int hum_group = 8;
void FaxHumFilter(HumFilterState& state, std::span<i16> samples);
void RxInit(L1Context& ctx);
void FaxRx(L1Context& ctx);  // one block
void FaxRxSilence(L1Context& ctx);

// receive_sequences.cpp
SeqTable receive_sequence_of(FaxModulation modulation);

// decisions.cpp
int v27_sector(const Scheme& scheme, Iq received);  // the point, by phase
int v29_point(const Scheme& scheme, Iq received);   // by region; at 4800 bit/s, by axis
void V17RateDetector(L1Context& ctx);
void decide_data(L1Context& ctx);
// Delivers the V.17 symbols that are old enough, or once the signal has gone, all that are left.
void DoBkTrk(L1Context& ctx, bool signal_gone = false);

}  // namespace k41::pump::fax
