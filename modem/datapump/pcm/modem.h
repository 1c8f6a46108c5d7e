// The record that V.90, V.92 and quick connect share: one downstream receiver, whatever the upstream is.
//
// The receive and the transmit sequence run side by side and talk through `flags`. Whatever goes wrong becomes a flag
// too, which the block pump turns into a retrain.
#pragma once

#include "modem/common/duration.h"
#include "modem/datapump/pcm/downstream/constellation.h"
#include "modem/datapump/pcm/downstream/detectors.h"
#include "modem/datapump/pcm/downstream/timing.h"
#include "modem/datapump/pcm/downstream/trn1d_statistics.h"
#include "modem/datapump/pcm/frames/downstream.h"
#include "modem/datapump/pcm/frames/upstream.h"
#include "modem/datapump/pcm/quick_connect/profile.h"
#include "modem/datapump/pcm/quick_connect/receiver.h"
#include "modem/datapump/pcm/statistics.h"
#include "modem/datapump/pcm/v92/transmitter.h"
#include "modem/datapump/shell/sequencer.h"

namespace k41::pump {

constexpr i32 pcm_blocks(Duration time) { return time.at(pcm_sample_rate) / pcm_block; }
constexpr i32 data_frames(Duration time) { return time.at(pcm_symbol_rate) / frame_slots; }

struct PcmModeFlags {
    bool v92 = false;

    // For the block pump.
    bool retrain = false;
    bool fall_back = false;          // the retrain is to V.34
    bool drop_upstream_pcm = false;  // the retrain is to V.90
    bool uploading_profile = false;

    // Where the connection stands.
    bool data_mode = false;
    bool renegotiating = false;
    bool with_silence = false;  // this end steps down, and wants to retrain its echo canceller on the way
    bool cleardown = false;
    bool r_seen = false;               // and R-bar not yet
    bool counts_frame_errors = false;  // HDLC is up, and its errors tell the line's quality
    bool unfit_for_pcm = false;        // CPt goes out only for form's sake

    // From the receiver to the transmitter, which clears each as it acts on it.
    bool cp_answered = false;
    bool cp_acknowledged = false;
    bool end_signal = false;  // V.92: at the next frame boundary
    bool suvd_seen = false;
    bool silence_agreed = false;
    bool echo_trained = false;

    // V.92, until data mode.
    bool cpd_received = false;
    bool peer_wants_silence = false;

    void give_up_pcm() { retrain = fall_back = true; }
};

class BlockTimer {
public:
    void start(i32 blocks) { left_ = blocks; }
    void stop() { left_ = off; }
    void tick() { left_ -= left_ > 0; }
    bool expired() const { return left_ == 0; }

private:
    static constexpr i32 off = -1;
    i32 left_ = off;
};

// A training signal is received in stages, each of which begins by changing the receiver's step sizes and gains.
struct TrainingStage {
    i32 length;  // in runs of the receive sequencer
    void (*begin)(V9xPcmModem&);
};

class TrainingSchedule {
public:
    void start(std::span<const TrainingStage> stages) { stages_ = stages, left_ = 0; }
    void run(V9xPcmModem& modem) {
        if (left_-- != 0 || stages_.empty()) return;
        const TrainingStage& stage = stages_.front();
        stages_ = stages_.subspan(1);
        left_ = stage.length - 1;
        if (stage.begin) stage.begin(modem);
    }

private:
    std::span<const TrainingStage> stages_;
    i32 left_ = 0;
};

// Lowers the equaliser's steps for as long as TRN1d's error has stopped falling.
struct StepTuner {
    bool active = false;
    i32 last_energy = 0;
    int stalled = 0;
};

struct RateChange {
    enum class Last { none, down, up };

    Last last = Last::none;
    u32 allowed = rates_up_to(highest_rate_number);
    i32 hold_off = data_frames(210_s);  // before the first step up
};

// CPt's constellation, on which phase 4 and every renegotiation run.
struct Phase4Format {
    PerSlot<UcodeMask> masks;
    int modulus_bits = 0;
    int redundancy = 0;
};

using PcmRxRow = BasicSeqEntry<V9xPcmModem>;

struct V9xPcmModem {
    L1Context* ctx = nullptr;
    PcmModeFlags flags;

    // The signal path.
    V9xRxFrontEnd front;
    bool echo_adapts = false;  // V.90's canceller
    V9xRxInterpolator interpolator;
    SymbolTriplet samples{};
    V90Equaliser eq;
    V90TimingRecovery timing;
    V90Decoder decoder;

    // The receive sequence.
    BasicSeqState<V9xPcmModem> rx;
    bool runs_by_frames = false;  // from Ri-bar on; before that, by symbols
    TrainingSchedule schedule;
    StepTuner tuner;
    SdDetector sd;
    u32 sign_history = 0;
    bool last_j_bit = false;
    JBarDetector j_bar;
    RDetector r;
    MessageReceiver messages;
    EdDetector ed;
    int good_b1d_frames = 0;
    QcRxState qc;

    // What has been learned.
    i32 echo_peak = 0;
    Trn1dMagnitudes trn1d;
    DilDescriptor dil_request;
    V9xDilAnalysis dil;
    int slots_fitted = 0;
    int mse = 0;  // at the end of training
    u32 line_match = 0;

    // What has been agreed.
    u32 rate_mask = 0;
    JdFields jd;
    JpFields jp;
    V9xConstellation constellation;
    CpFields cp;
    Phase4Format phase4;

    // The message being sent.
    OutgoingFrame frame;
    int bits_per_symbol = 0;
    V92TxState v92;

    // Supervision.
    int round_trip_blocks = 0;
    BlockTimer step_timer, training_timer, silence_timer;
    i32 block_count = 0;
    i32 last_rate_check = 0;  // a block_count
    i32 frames_this_period = 0;
    i64 mse_sum = 0;
    RateChange rate_change;
    bool renegotiation_requested = false;
    V9xLinkStats stats;
    V9xLinkDiag diagnostics;
    std::array<const char*, 2> traced_rows{};

    // Outlasts the call.
    QcProfileImage profile;
    QcTransfer transfer;
};

inline void next_row(V9xPcmModem& modem) { SeqCtrl(modem.rx, SEQ_END_ENTRY); }

// Goes on at the next row that has this handler, wrapping round the end of the table.
template <class Record>
void skip_to(BasicSeqState<Record>& seq, void (*handler)(Record&)) {
    i32 row = seq.position;
    do row = (row + 1) % static_cast<i32>(seq.table.size());
    while (seq.table[row].handler != handler);
    SeqCtrl(seq, SEQ_GOTO_NEXT_RUN, seq.table, row);
}

}  // namespace k41::pump
