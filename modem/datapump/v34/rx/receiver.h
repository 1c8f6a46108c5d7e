// The V.34 receiver from phase 3 on:
//
//     hum filter, echo cancellers, demodulator, equaliser, tail filter, phase corrector, dewarp,
//     slicer (training) or noise-whitening filter and trellis decoder (data)
//
// Its sequencer is run for as long as the block holds another symbol; a handler takes that symbol, or leaves it for the
// next row. The trellis decoder decides symbols in pairs, so every adaptive loop learns two symbols late.
#pragma once

#include "modem/datapump/v34/coding/decoder.h"
#include "modem/datapump/v34/coding/precoding.h"
#include "modem/datapump/v34/rx/demodulator.h"
#include "modem/datapump/v34/rx/echo_preset.h"
#include "modem/datapump/v34/rx/supervision.h"
#include "modem/datapump/v34/rx/tracking.h"
#include "modem/datapump/v34/tx/transmitter.h"

namespace k41::pump {

enum class V34RxMode : u8 { training, data, renegotiation };

// Counts down to a change of rate that the far end has announced.
struct MccReceiver {
    int new_rate;
    int symbols_to_change;  // at the trellis decoder's input
    int frames_to_change;   // at its output
    bool with_training;
};

struct EqualiserSteps {
    int equaliser;
    int tail;
};

// For the controller, which reads each as a word of DSP memory.
struct V34LineQuality {
    i16 tx_level;  // dB below full scale
    i16 snr;       // dB
    i16 mse_excess;
    i16 frequency_offset;  // 0.01 Hz
    i16 timing_offset;     // ppm
    i16 near_echo_loss;    // dB
    i16 far_echo_loss;
    i16 symbol_rate;
    i16 round_trip_ms;
};

struct V34RxRecord {
    MpFrame mp;  // the far end's; it outlasts a configuration

    V34TxRecord* tx;
    BasicSeqState<V34RxRecord> seq;
    V34RxMode mode;
    int count;  // symbols in this row
    int md_duration;
    bool four_point;     // TRN, MP and E of phase 4
    bool tone_retrains;  // the far end's tone A or B is a request to retrain
    int lost_blocks;     // those without a signal, less those with one
    bool far_end_renegotiated;

    // The block.
    V34Block samples;
    V34Block scaled;  // by the gain control
    int level;        // dB
    int position;
    int samples_wanted;  // before the next symbol is whole
    bool block_done;

    // The signal path.
    HumFilterState hum;
    V34EchoCanceller echo;
    V34DemodState demodulator;
    ComplexLms equaliser, tail;
    EqualiserSteps steps;  // as the filters were given them
    V34ClockRecovery clock;
    V34PhaseCorrector corrector;
    V34NwfState nwf;
    std::array<V34RxSymbol, 2> slots;
    int newest;
    PackedCplx16 error;  // behind the phase corrector
    u32 mse;

    // Training.
    V34EchoFastTraining echo_training;
    bool recording_echo;
    i32 quiet_power;
    std::array<PackedCplx16, 3 * v34_equaliser_shape.taps> pp;
    u8 quadrant;
    ScramblerState descrambler;
    u32 bits;  // descrambled, newest highest
    int j_votes;
    u64 error_sum;
    PrecodingTrainer precoding;
    ChannelBitBuffer mp_image;

    // Data.
    V34DecoderState decoder;
    RateSupervisor supervisor;
    MccReceiver mcc;

    V34LineQuality quality;

    // Whether what arrives was sent by an answering modem; in loop-back that is this one.
    bool from_answerer() const { return decoder.polynomial == ScramblerPolynomial::gpa; }

    V34RxSymbol& symbol() { return slots[newest]; }
    V34RxSymbol& previous_symbol() { return slots[newest ^ 1]; }
};

using V34RxRow = BasicSeqEntry<V34RxRecord>;

inline void next_row(V34RxRecord& rx) {
    rx.count = 0;
    SeqCtrl(rx.seq, SEQ_END_ENTRY);
}

// To the row `rows` after this one.
inline void move_by(V34RxRecord& rx, int rows) {
    rx.count = 0;
    SeqCtrl(rx.seq, SEQ_ENTER_NEXT_RUN, rx.seq.position + rows);
}

// Clears the delay line, and the taps unless they are to be kept.
void V34EqualizerOpen(ComplexLms& equaliser, bool keep);

// Makes the signal path ready for phase 3, with every loop open.
void Init_RxPh3(V34RxRecord& rx);

// Takes the hum and the echoes out of `samples`.
void V34RxGetSampls(V34RxRecord& rx);

// Runs the sequencer over the block.
void receive_block(V34RxRecord& rx);

// Each takes one symbol and counts it: as far as the dewarp; also through the slicer into `bits`; or also into the
// decoder, returning true when that has finished a mapping frame.
void V34RxRun(V34RxRecord& rx);
void V34TrainingReceiver(V34RxRecord& rx, bool four_point = true);
bool V34RxDataRun(V34RxRecord& rx);

// Tells the loops what a symbol should have been, in signal units.
void decide(V34RxRecord& rx, V34RxSymbol& symbol, PackedCplx16 decision);

// Slices a training symbol and shifts its descrambled bits into `bits`.
PackedCplx16 slice_training_symbol(V34RxRecord& rx, PackedCplx16 symbol, bool four_point);

void set_equaliser_steps(V34RxRecord& rx, EqualiserSteps steps);

// Holds every loop as it is, the oscillators coasting, while the far end is silent.
void freeze_receiver(V34RxRecord& rx);

void request_retrain(V34RxRecord& rx, RetrainType type);

}  // namespace k41::pump
