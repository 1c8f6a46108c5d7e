// The end of phase 4 (MP, E and B1), and data, with the transmitter's side of a change of rate over the auxiliary
// channel.
#include "modem/datapump/shell/pump.h"
#include "modem/datapump/v34/coding/constellation.h"

namespace k41::pump {
namespace {

constexpr u32 ones = ~0u;

// Sends the first bits of the new image at once, so the row that calls this already puts out a
// symbol.
void start_mp(V34TxRecord& tx, bool acknowledge) {
    tx.mp.has_precoder = true;
    tx.mp.acknowledge = acknowledge;
    tx.mp_image = FillBuffer_MP01(tx.mp);
    tx.step = 0;
    Send_MP(tx);
}

// Plain MP is answered by the far end's MP or MP'; once this end sends MP', only MP' or E will do.
bool mp_is_answered(const V34TxRecord& tx) {
    return tx.event == V34RxEvent::mp_acknowledged ||
           tx.event == (tx.mp.acknowledge ? V34RxEvent::e_received : V34RxEvent::mp_received);
}

u32 scrambled(V34TxRecord& tx, int count, u32 bits) {
    return Scrambler32(count, scrambler_of(tx.calling), bits, tx.data_scrambler);
}

// Scrambles whole words in the order they leave the UART and keeps what is left over for the next
// call: with 5 bits held, 20 wanted and words of 16, one word is fetched and 1 bit stays.
u32 next_data_bits(V34TxRecord& tx, int count, int word) {
    while (tx.data_bits.size() < count) tx.data_bits.put(scrambled(tx, word, UrtTxData(tx.owner->urt, word)), word);
    return tx.data_bits.take(count);
}

// Sends the mapping frame's next symbol, having first made a new frame if that one is spent. True after its last.
template <class Primary, class Aux>
bool send_coded(V34TxRecord& tx, Primary primary, Aux aux) {
    // The callbacks run only here, once for each mapping frame, so a caller must start with the
    // step at 0.
    if (tx.step == 0)
        tx.frame = Encoder(Parser(tx.params, tx.encoder.position.mapping_frame, primary, aux), tx.params, tx.encoder);
    send_symbol(tx, tx.frame[tx.step]);
    tx.step = (tx.step + 1) % mapping_frame_symbols;
    return tx.step == 0;
}

void report_clear_down(V34TxRecord& tx) { tx.state = V34PumpState::clear_down; }

// The report waits until MP' has left the card.
constexpr V34TxRow clear_down_rows[] = {
    SEQ_ROW(SendSilince, 10 * v34_block_symbols),
    SEQ_ROW(report_clear_down, 1),
    SEQ_ROW(SendSilince, until_moved),
};

// ---- A change of rate takes effect at the end of the superframe that follows its announcement. If the far end wants
// training, TRN takes the place of that superframe's last data frame.

bool mcc_trains(const V34TxRecord& tx) { return tx.params.extension & mcc_option::with_training; }

// Called as a superframe starts, so the count covers this one and the next. With P 12 and J 7 that
// is 168 mapping frames, or 156 when the last data frame gives way to TRN. Until the count runs
// out, a further message stays queued.
void SendMCC(V34TxRecord& tx) {
    MccTransmitter& mcc = tx.mcc;
    if (!mcc.queued || mcc.frames_to_change > 0) return;
    mcc.bits = V34MCCTxExpandFrame(*mcc.queued);
    mcc.bits_left = aux_bits_per_superframe;
    if (mcc.queued->type == MccType::rate_update) {
        mcc.new_rate = mcc.queued->rate_to(!tx.calling);
        mcc.frames_to_change = tx.params.P * (2 * tx.params.J - mcc_trains(tx));
    }
    mcc.queued.reset();
}

// The rate goes in first because the derived parameters and then the scale are worked out from it.
// Scrambler and waiting data bits are left alone, so the data runs on without a gap.
void ShortInitMCCData(V34TxRecord& tx) {
    tx.params.rate = tx.mcc.new_rate;
    _vcpSetConnectionParam(tx.params);
    tx.scale = Prec_pad(tx.params);
}

void InitMCC_TRN(V34TxRecord& tx) {
    tx.scrambler = 0;
    tx.scale = training_scale(true);
}

// Lasts P mapping frames, exactly the data frame that SendMCC left out of its count; the two must
// agree.
void SendMCC_TRN(V34TxRecord& tx) {
    tx.quadrant = 0;
    send_training_bits(tx, 2, ones);
    if (++tx.step == mapping_frame_symbols * tx.params.P) next_row(tx);
}

// TRN leaves the step at its own symbol count, which must be cleared before Send_Data uses it as
// an index into a frame. No frame was encoded meanwhile, so the encoder's position is set anew
// too.
void LongInitMCCData(V34TxRecord& tx) {
    ShortInitMCCData(tx);
    tx.step = 0;
    tx.encoder.position = after_training(tx.params);
    report_data_mode(tx);
}

constexpr V34TxRow MCCLongReneg[] = {
    SEQ_ROW(InitMCC_TRN, 1),
    SEQ_ROW(SendMCC_TRN, until_moved),
    SEQ_ROW(LongInitMCCData, 1),
    SEQ_ROW(Send_Data, until_moved),
};

constexpr V34TxRow TXMCCShortReneg[] = {
    SEQ_ROW(ShortInitMCCData, 1),
    SEQ_ROW(Send_Data, until_moved),
};

}  // namespace

void report_data_mode(V34TxRecord& tx, PumpStatus status) {
    if (tx.sending_data && tx.receiving_data)
        report_status(*tx.owner, tx.loop_back ? PumpStatus::analog_loopback : status, true);
}

// Must come before Init_B1, which sets up the encoder and the scale from these parameters. The
// rate is not taken from the frame here.
void obey_mp(V34TxRecord& tx, const MpFrame& far) {
    tx.params.trellis_states = states_of(far.trellis);
    tx.params.expanded = far.expanded;
    tx.params.nonlinear = far.nonlinear;
    tx.params.precoder = far.precoder;
}

void Init_MP(V34TxRecord& tx) { start_mp(tx, false); }

void Init_MP_(V34TxRecord& tx) {
    if (tx.state == V34PumpState::renegotiating) tx.state = V34PumpState::running;
    start_mp(tx, true);
}

// The answer is looked at only when the step wraps to 0, so an MP under way is finished before the
// row changes.
void Send_MP(V34TxRecord& tx) {
    const int count = training_bits(tx.four_point);
    send_training_bits(tx, count, tx.mp_image.peek(tx.step, count));
    tx.step = (tx.step + count) % tx.mp_image.size();
    if (tx.step == 0 && mp_is_answered(tx)) next_row(tx);
}

void Init_E(V34TxRecord& tx) {
    if (!tx.four_point) SeqCtrl(tx.seq, SEQ_ENTER_NEXT_RUN, tx.seq.position + 2);
    Send_E(tx);
}

void Send_E(V34TxRecord& tx) { send_training_bits(tx, training_bits(tx.four_point), ones); }

void Init_B1(V34TxRecord& tx) {
    // Rate 0 leads to the clear-down rows alone; another rate that the symbol rate cannot carry,
    // such as 1 at 2743, also asks for a retrain. Either way the encoder is left untouched.
    if (!carries_rate(tx.params.symbol_rate, tx.params.rate)) {
        if (tx.params.rate != 0) tx.state = V34PumpState::retrain;
        return SeqCtrl(tx.seq, SEQ_GOTO_NEXT_RUN, clear_down_rows);
    }
    InitEncoder(tx.params, tx.encoder);
    tx.scale = Prec_pad(tx.params);
    tx.data_scrambler = 0;
    tx.data_bits.clear();
    tx.mcc = {};
    tx.step = 0;
}

// The ones go through the data scrambler, whose state then runs on into the first data, but they
// bypass the buffer of data bits.
void Send_B1(V34TxRecord& tx) {
    const bool frame_sent = send_coded(
        tx, [&](int count) { return scrambled(tx, count, ones); }, [] { return 0u; });
    if (!frame_sent || !tx.encoder.position.at_start()) return;
    next_row(tx);
    tx.sending_data = true;
    report_data_mode(tx);
}

void Send_Data(V34TxRecord& tx) {
    MccTransmitter& mcc = tx.mcc;
    if (tx.step == 0 && tx.encoder.position.at_start()) SendMCC(tx);
    const bool frame_sent = send_coded(
        tx, [&](int count) { return next_data_bits(tx, count, 16); },
        [&] {
            if (mcc.bits_left > 0) --mcc.bits_left;
            return static_cast<u32>(std::exchange(mcc.bits, mcc.bits >> 1) & 1);
        });

    // Zero means that no change is pending, so it is tested before the decrement. The switch falls
    // after a frame's last symbol, which leaves the step at 0 for the rows that follow.
    if (!frame_sent || mcc.frames_to_change == 0 || --mcc.frames_to_change > 0) return;
    if (mcc_trains(tx))
        SeqCtrl(tx.seq, SEQ_GOTO_NEXT_RUN, MCCLongReneg);
    else
        SeqCtrl(tx.seq, SEQ_GOTO_NEXT_RUN, TXMCCShortReneg);
}

void Send_Data8(V34TxRecord& tx) {
    send_coded(
        tx, [&](int count) { return next_data_bits(tx, count, 8); }, [] { return 0u; });
}

}  // namespace k41::pump
