// The V.34 transmitter from phase 3 on, which is also the upstream transmitter of V.90. Its sequencer is run until a
// block's 32 symbols are ready: a handler adds one symbol, or none. The record also holds what the transmitter and the
// receiver have to tell each other.
#pragma once

#include "modem/datapump/shell/sequencer.h"
#include "modem/datapump/v34/coding/mcc_frame.h"
#include "modem/datapump/v34/coding/mp_frame.h"
#include "modem/datapump/v34/coding/warp.h"
#include "modem/datapump/v34/phase2/phase2.h"
#include "modem/datapump/v34/tx/modulator.h"

namespace k41::pump {

// The mailbox between the two sequencers: one sets a value, and the other waits for it.
enum class V34RxEvent : u8 {
    none,
    j_received,
    s_received,
    mp_received,
    mp_acknowledged,  // MP' received
    e_received,
    sending_md,
    sending_trn,
    trained,  // the echo canceller in phase 3, the equaliser in phase 4: TRN may end
    control_energy,
    control_trained,  // on PPh; after Sh the event is s_received
};

// What the block pump is to do next.
enum class V34PumpState : u8 {
    running,
    renegotiate,
    far_end_renegotiates,
    renegotiating,
    change_rate,  // over the auxiliary channel
    retrain,
    clear_down,
    to_control_channel,
    to_primary_channel,
};

// J asks for 4- or 16-point training in phase 4; J' ends it. The first bit is the lowest.
constexpr u16 j_four_point = 0x8990;
constexpr u16 j_sixteen_point = 0x89B0;
constexpr u16 j_prime = 0x899F;

constexpr int pp_period = 48;
// PP's symbol n in twelfths of a turn (10.1.3.6 of V.34).
constexpr int pp_twelfths(int n) {
    const int k = n % pp_period / 4, i = n % 4;
    return (k * i + (k % 3 == 1 ? 4 : 0)) % 12;
}
PackedCplx16 pp_symbol(int n);  // at the line's level

struct MccTransmitter {
    std::optional<MccFrame> queued;  // for the next superframe
    u64 bits;                        // left of this superframe's
    int bits_left;                   // of a frame now going out; 0 between frames
    int new_rate;                    // announced, and not yet in force
    int frames_to_change;            // mapping frames; 0 while no change is due
    int answer_timeout;              // blocks; 0 while no request of ours is open
};

// A modem that receives these recognises them, and does nothing about them.
inline void V34MCCTxSendTaps(MccTransmitter& mcc, u32 taps) {
    mcc.queued = MccFrame{MccType::taps_request, 0, 0, taps};
}
inline void V34MCCTxSendTapsReq(MccTransmitter& mcc) { V34MCCTxSendTaps(mcc, 0); }
inline void V34MCCTxSendTapsUpdate(MccTransmitter& mcc) { mcc.queued = MccFrame{MccType::taps_update, 0, 0}; }

inline bool mcc_frame_going_out(const MccTransmitter& mcc) { return mcc.bits_left > 0; }

struct V34TxRecord {
    // These two outlast a configuration.
    MpFrame mp;
    bool calling;

    L1Context* owner;
    BasicSeqState<V34TxRecord> seq;
    V34RxEvent event;
    V34PumpState state;
    RetrainType retrain_type;
    int phase_timer;  // blocks; 0 when stopped
    bool loop_back;
    bool sending_data;    // B1 has been sent
    bool receiving_data;  // and received

    // In symbols.
    int own_delay;
    int timeout_base;  // a round trip, and the delays at both ends
    int md_duration;
    bool short_echo;
    u32 md_end;  // in the echo canceller's count

    // The signal in progress.
    int step;
    SymbolScale scale;
    PackedCplx16 s_point;
    bool four_point;  // TRN, MP and E of phase 4
    ScramblerState scrambler;
    u8 quadrant;
    ChannelBitBuffer mp_image;

    // Data.
    V34CodecParams params;
    V34EncoderState encoder;
    ScramblerState data_scrambler;
    ChannelBitBuffer data_bits;  // scrambled
    FrameSymbols frame;
    MccTransmitter mcc;

    BlockSymbols symbols;
    int symbol_count;
    V34TxModulator modulator;
    V34Block samples;
};

using V34TxRow = BasicSeqEntry<V34TxRecord>;

inline void next_row(V34TxRecord& tx) { SeqCtrl(tx.seq, SEQ_END_ENTRY); }

// Adds a symbol, given in signal units, at the current scale.
inline void send_symbol(V34TxRecord& tx, PackedCplx16 x) {
    tx.symbols[tx.symbol_count++] = NonlinearEncoder(tx.scale, x);
}

// Adds a training symbol that carries 2 or 4 bits, scrambled and differentially encoded.
void send_training_bits(V34TxRecord& tx, int count, u32 bits);

// Runs the sequencer for a block and leaves the block in `samples`.
void transmit_block(V34TxRecord& tx);

// The later of the transmitter and the receiver to reach data mode reports the connection.
void report_data_mode(V34TxRecord& tx, PumpStatus status = PumpStatus::connected);

// What the far end's MP asks of this transmitter, but for the rate.
void obey_mp(V34TxRecord& tx, const MpFrame& far);

// The time-outs of training.
void InitCMTimerS(V34TxRecord& tx);
void InitCMTimerJ(V34TxRecord& tx);
void InitCMTimerNonJ(V34TxRecord& tx);
void InitAMTimerJ(V34TxRecord& tx);
void InitAMTimerPh3(V34TxRecord& tx);
void InitAMTimerS(V34TxRecord& tx);
void InitAMTimerData(V34TxRecord& tx);
void InitRRTimer(V34TxRecord& tx);

// Training signals. An Init_ handler also sends its signal's first symbol; only Init_MD does not.
void SendSilince(V34TxRecord& tx);
void pause_before_s(V34TxRecord& tx);
void Send_None(V34TxRecord& tx);  // until J is received
void Init_S(V34TxRecord& tx);
void Init_S_(V34TxRecord& tx);
void Send_S_S(V34TxRecord& tx);
void Init_MD(V34TxRecord& tx);
void Send_MD(V34TxRecord& tx);
void Init_PP(V34TxRecord& tx);
void Send_PP(V34TxRecord& tx);
void Init_TRN(V34TxRecord& tx);  // 4-point, until V34RxEvent::trained
void Send_TRN(V34TxRecord& tx);
void init_phase4_trn(V34TxRecord& tx);  // as `four_point` says
void send_phase4_trn(V34TxRecord& tx);
void Init_J(V34TxRecord& tx);
void Send_J(V34TxRecord& tx);
void Init_J_(V34TxRecord& tx);
void Send_J_(V34TxRecord& tx);

// Frames and data. E takes the rows {Init_E 1, Send_E 5, Send_E 4}.
void Init_MP(V34TxRecord& tx);
void Init_MP_(V34TxRecord& tx);
void Send_MP(V34TxRecord& tx);
void Init_E(V34TxRecord& tx);
void Send_E(V34TxRecord& tx);
void Init_B1(V34TxRecord& tx);  // from the agreed part of `params`; adds no symbol
void Send_B1(V34TxRecord& tx);
void Send_Data(V34TxRecord& tx);
void Send_Data8(V34TxRecord& tx);  // draws on the framer a byte at a time, and sends no MCC

// clang-format off

#define V34_TX_S_AND_S_BAR \
    SEQ_ROW(Init_S, 1), SEQ_ROW(Send_S_S, 127), SEQ_ROW(Init_S_, 1), SEQ_ROW(Send_S_S, 15)

#define V34_TX_PP \
    SEQ_ROW(Init_PP, 1), SEQ_ROW(Send_PP, 6 * pp_period - 1)

#define V34_TX_PHASE3 \
    V34_TX_S_AND_S_BAR, SEQ_ROW(Init_MD, 1), SEQ_ROW(Send_MD, until_moved), V34_TX_S_AND_S_BAR, V34_TX_PP, \
    SEQ_ROW(Init_TRN, 1), SEQ_ROW(Send_TRN, 511), SEQ_ROW(Send_TRN, until_moved)

#define V34_TX_DATA \
    SEQ_ROW(Init_B1, 1), SEQ_ROW(Send_B1, until_moved), SEQ_ROW(Send_Data, until_moved)

// MP until the far end's has come, then MP' until the far end's MP' or E says that it has this end's.
#define V34_TX_MP_EXCHANGE \
    SEQ_ROW(Init_MP, 1), SEQ_ROW(Send_MP, until_moved), SEQ_ROW(Init_MP_, 1), SEQ_ROW(Send_MP, until_moved)

#define V34_TX_MP_AND_DATA \
    V34_TX_MP_EXCHANGE, SEQ_ROW(Init_E, 1), SEQ_ROW(Send_E, 5), SEQ_ROW(Send_E, 4), V34_TX_DATA

#define V34_TX_PHASE4 \
    SEQ_ROW(init_phase4_trn, 1), SEQ_ROW(send_phase4_trn, 511), SEQ_ROW(send_phase4_trn, until_moved), \
    V34_TX_MP_AND_DATA

// clang-format on

}  // namespace k41::pump
