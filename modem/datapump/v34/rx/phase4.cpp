// Phase 4 (11.4 of V.34): both modems train at once, choose their receive rates, and exchange them in MP. Then B1 and
// data.
#include <algorithm>

#include "modem/datapump/shell/pump.h"
#include "modem/datapump/v34/coding/constellation.h"
#include "modem/datapump/v34/rx/handlers.h"

namespace k41::pump {
namespace {

constexpr int measured_symbols = 256;
constexpr int most_bytes_per_frame = 16;

// TestState has no way on to another row, so the receiver goes on taking symbols here until
// another run is loaded.
constexpr V34RxRow ClearDown[] = {SEQ_ROW(TestState, until_moved)};

void agree_on_aux_channel(V34RxRecord& rx) {
    const MpFrame &far = rx.mp, &own = rx.tx->mp;
    const bool aux_channel = far.aux_channel && own.aux_channel;
    const bool mcc =
        aux_channel && far.asymmetric && own.asymmetric && (far.extension & own.extension & mcc_option::enabled);
    rx.tx->params.aux_channel = rx.decoder.params.aux_channel = aux_channel;
    // The options cross over: the far end's govern this transmitter, and this end's own govern
    // what the receiver expects, as when expect_change looks for with_training.
    rx.tx->params.extension = mcc ? far.extension : 0;
    rx.decoder.params.extension = mcc ? own.extension : 0;
}

// Both rates are 0 when either end wants to clear down, or they have none in common.
void agree_on_rates(V34RxRecord& rx) {
    const MpFrame &far = rx.mp, &own = rx.tx->mp;
    const auto rate_to = [&](bool calling) {
        return CMNSetBitRate(far.max_rate_to(calling), own.max_rate_to(calling), far.rate_mask, own.rate_mask);
    };
    int receive = rate_to(rx.from_answerer()), transmit = rate_to(!rx.tx->calling);
    // Judged before the minimum below, so that a receive rate lowered just to match the transmit
    // rate is not put down to the far end.
    const bool far_end_limits =
        receive < CMNSetBitRate(v34_top_rate, own.max_rate_to(rx.from_answerer()), v34_all_rates, own.rate_mask);
    // Unless both ends accept asymmetric rates, the lower one serves both ways: 12 and 10 become
    // 10 and 10. A 0 in one direction makes both 0, so DataModeInit need test no more than the
    // receive rate.
    if (!far.asymmetric || !own.asymmetric || receive == 0 || transmit == 0)
        receive = transmit = std::min(receive, transmit);

    rx.decoder.params.rate = receive;
    rx.tx->params.rate = transmit;
    rx.supervisor.far_limit = far_end_limits ? receive : v34_top_rate;
    rx.supervisor.rate_mask = far.rate_mask & own.rate_mask;
}

// `futile` is -1 while nothing is being counted; cap_futile_renegotiations raises it to 0 when the
// far end renegotiates too soon. Each return to the same pair of rates then adds one, so after
// three of them it is 3, and the fourth such renegotiation finds it above the 2 allowed. A
// different pair puts it back to -1.
void note_outcome(RateSupervisor& supervisor, int rx_rate, int tx_rate) {
    const bool same = rx_rate == supervisor.last_rx_rate && tx_rate == supervisor.last_tx_rate;
    supervisor.futile = same && supervisor.futile >= 0 ? supervisor.futile + 1 : -1;
    supervisor.recommended = supervisor.last_rx_rate = rx_rate;
    supervisor.last_tx_rate = tx_rate;
}

}  // namespace

// ---- S and TRN.

// The carrier has coasted while the far end was silent, and S is short: pull it in quickly.
void ReceivePh4S_S(V34RxRecord& rx) {
    V34RxRun(rx);
    if (rx.demodulator.detector.repetitions < s_repetitions) return;
    rx.corrector.pll.gains.proportional = q31_one / 100;
    rx.corrector.frozen = false;
    if (const int blocks = rx.tx->owner->v34.ph2.front_end.tx_blocks; blocks > 2)
        SeqCtrl(rx.tx->seq, SEQ_SET_AUX, std::max(160 - v34_block_symbols * blocks, 0));
    next_row(rx);
}

void PhaseUpdate(V34RxRecord& rx) { V34TrainingReceiver(rx); }

// S repeats every two symbols, until S-bar turns it over.
void ReceiveFDX_S(V34RxRecord& rx) {
    // Read before the receiver runs, because the new symbol takes over this slot. It is the symbol
    // two before the new one: in S the two are equal, and when A B A B is followed by -A their sum
    // is 0.
    const PackedCplx16 before = rx.previous_symbol().decision;
    V34TrainingReceiver(rx);
    if (rx.symbol().decision + before != PackedCplx16{}) return;
    rx.tx->event = V34RxEvent::s_received;
    next_row(rx);
}

void ReceiveFDXNonS(V34RxRecord& rx) {
    V34TrainingReceiver(rx);
    if (rx.count >= 16) next_row(rx);
}

void InitRxPh4(V34RxRecord& rx) {
    // Steps of 0 hold the taps while the scale changes. The scale depends on four_point, so
    // InitRRen sets that before it calls this.
    set_equaliser_steps(rx, {});
    SetRxScale(rx.nwf, receiver_training_scale(rx.four_point));
}

void WaitPwrSet(V34RxRecord& rx) { V34TrainingReceiver(rx, rx.four_point); }

void EqFDXOn(V34RxRecord& rx) {
    set_equaliser_steps(rx, v34_loop::training_steps);
    rx.corrector.pll.gains = v34_loop::training_carrier;
    rx.corrector.jitter.set_step(v34_loop::training_jitter_step);
    rx.corrector.frozen = false;
    rx.count = 0;
}

void ReceiveFirstFDXTRN(V34RxRecord& rx) {
    V34TrainingReceiver(rx, rx.four_point);
    if (rx.count == 50) rx.clock.pll.gains = v34_loop::training_clock;
    // The equaliser has to settle first: the next row takes the error that is left as noise, for
    // the rate and the precoder alike.
    if (rx.count < 1500) return;
    Prectrn_init(rx.precoding);
    next_row(rx);
}

std::optional<int> measure_rate(V34RxRecord& rx) {
    // Relies on the count starting again from 0 with the row; otherwise the sum would still hold
    // an older measurement.
    if (rx.count == 1) rx.error_sum = 0;
    rx.error_sum += energy_of(rx.error);
    if (rx.count < measured_symbols) return {};
    u32 mean = static_cast<u32>(rx.error_sum / measured_symbols);
    if (rx.tx->mp.trellis == MpTrellis::states_64) mean -= mean / 10;  // its extra coding gain
    return rate_for_error(rx.supervisor.symbol_rate, mean);
}

int host_rate_limit(const V34RxRecord& rx) {
    const ConnectParams& connect = rx.tx->owner->connect;
    return rx.tx->calling ? connect.maxRateIndexCall : connect.maxRateIndexAnswer;
}

void PrecodingTraining(V34RxRecord& rx) {
    V34TrainingReceiver(rx, rx.four_point);
    Prectrn_comp_R(rx.error, rx.precoding);
    std::optional<int> rate = measure_rate(rx);
    if (!rate) return;

    RateSupervisor& supervisor = rx.supervisor;
    if (*rate < MinBitRate[supervisor.symbol_rate]) {
        if (!CWDetectingNow(*rx.tx->owner->cram)) return request_retrain(rx, RetrainType::v34);
        rate = MinBitRate[supervisor.symbol_rate] + 1;  // a waiting call has muted the far end
    }
    MpFrame& mp = rx.tx->mp;
    u16& asked = mp.max_rate_to(rx.from_answerer());
    // Saved before `asked` is overwritten, as it also bounds the recommendation. With 12
    // recommended, 14 asked before, a host limit of 10 and 8 measured, `recommended` becomes 10
    // and the MP asks for 8.
    supervisor.previous_local_max = asked;
    supervisor.recommended = std::min({supervisor.recommended, supervisor.previous_local_max, host_rate_limit(rx)});
    asked = static_cast<u16>(std::min(supervisor.recommended, *rate));
    mp.max_rate_to(!rx.from_answerer()) = v34_top_rate;
    // The far end precodes with the filter that whitens this receiver's noise, which the line's slope colours.
    mp.precoder = Prec_coef_comp(rx.precoding);
    rx.tx->event = V34RxEvent::trained;
    next_row(rx);
}

// ---- MP and E.

void WaitMPCommon(V34RxRecord& rx) {
    // Twenty bits are a whole number of symbols of either size: E, or MP's sync, start bit and first two bits.
    const u32 latest = rx.bits >> (32 - e_sequence_bits);
    // The oldest bit is the lowest, and the comparison takes in the start bit that follows the
    // sync. E, being all ones, fails there.
    if (low_bits_of(latest, mp_sync_bits + 1) == mp_sync) {
        rx.mp_image.clear();
        rx.mp_image.put(latest, e_sequence_bits);
        next_row(rx);
    } else if (latest == low_bits_of(~0u, e_sequence_bits) && rx.tx->mp.acknowledge) {
        rx.tx->event = V34RxEvent::e_received;
        move_by(rx, 2);
    }
}

void WaitMP(V34RxRecord& rx) {
    V34TrainingReceiver(rx, rx.four_point);
    WaitMPCommon(rx);
}

MpReception AnalizeMP(V34RxRecord& rx) {
    const int count = training_bits(rx.four_point);
    rx.mp_image.put(rx.bits >> (32 - count), count);
    if (!mp_is_complete(rx.mp_image)) return MpReception::incomplete;

    // Back to the wait for a sync, whatever the frame proves to be: MP is sent repeatedly, so a
    // later one can make up for a bad one.
    move_by(rx, -1);
    const auto frame = parse_mp(rx.mp_image, rx.mode == V34RxMode::training ? PrecoderTaps{} : rx.mp.precoder);
    if (!frame) return MpReception::bad;
    // Replaced by a frame that parses and by no other, so a bad one leaves the last good settings
    // in place.
    rx.mp = *frame;
    rx.tx->event = frame->acknowledge ? V34RxEvent::mp_acknowledged : V34RxEvent::mp_received;
    return MpReception::good;
}

void ReceiveMP(V34RxRecord& rx) {
    V34TrainingReceiver(rx, rx.four_point);
    if (AnalizeMP(rx) != MpReception::good) return;
    agree_on_aux_channel(rx);
    agree_on_rates(rx);
    obey_mp(*rx.tx, rx.mp);
}

// ---- Data.

void set_data_loops(V34RxRecord& rx) {
    rx.corrector.jitter.set_step(v34_loop::data_jitter_step);
    rx.corrector.pll.gains = v34_loop::data_carrier;
    rx.clock.pll.gains = v34_loop::data_clock;
    rx.clock.interval = mapping_frame_symbols;
    // learn_from averages over some 2048 symbols and would be slow to forget what training left,
    // so the mean starts from a good value.
    rx.mse = v34_good_mse;
    V34RenegOpen(rx.supervisor);
}

void DataModeInit(V34RxRecord& rx) {
    V34CodecParams& params = rx.decoder.params;
    if (params.rate == 0) return SeqCtrl(rx.seq, SEQ_GOTO_NEXT_RUN, ClearDown);
    if (!carries_rate(params.symbol_rate, params.rate)) {
        SeqCtrl(rx.seq, SEQ_GOTO_NEXT_RUN, ClearDown);
        return request_retrain(rx, RetrainType::v34);
    }

    // The far end transmits as this end's MP asked, so the decoder is set from that MP and not
    // from the one received.
    const MpFrame& asked = rx.tx->mp;
    params.trellis_states = states_of(asked.trellis);
    params.expanded = asked.expanded;
    params.nonlinear = asked.nonlinear;
    rx.nwf.taps = params.precoder = asked.precoder;
    V34DewarpNWFOpen(rx.nwf);
    V34DecoderOpen(rx.decoder);
    SetRxScale(rx.nwf, Prec_pad(params));

    set_equaliser_steps(rx, {});
    set_data_loops(rx);
    note_outcome(rx.supervisor, params.rate, rx.tx->params.rate);
    rx.tx->retrain_type = RetrainType::v34;
    rx.mode = V34RxMode::data;
    rx.mcc = {};
    // V34RxDataRun pairs symbols by the parity of the count, so data has to start from an even
    // one.
    rx.count = 0;
}

// The trellis decoder's first guesses are not worth learning from.
void ViterbiFillingB1(V34RxRecord& rx) {
    V34RxDataRun(rx);
    if (rx.count < mapping_frame_symbols) return;
    set_equaliser_steps(rx, v34_loop::data_steps);
    next_row(rx);
}

void ReceiveB1(V34RxRecord& rx) {
    if (!V34RxDataRun(rx)) return;
    // B1 holds no user data: the channel is reset after each frame until the output is back at its
    // start, where data begins.
    CMNResetChannel(rx.decoder);
    if (!rx.decoder.output.at_start()) return;
    next_row(rx);
    rx.tx->receiving_data = true;
    report_data_mode(*rx.tx);
}

void ReceiveData(V34RxRecord& rx) {
    const bool frame_decoded = V34RxDataRun(rx);
    if (rx.demodulator.detector.repetitions > s_repetitions) return receive_renegotiation(rx);

    // The bytes come out before follow_mcc runs, because that may change the decoder's rate on
    // this very frame, which still belongs to the old one.
    if (frame_decoded) {
        std::array<u8, most_bytes_per_frame> bytes;
        for (const u8 byte : vcpGetPrimaryChannelBytes(rx.decoder, bytes)) UrtRxData(rx.tx->owner->urt, 8, byte);
    }
    if (rx.decoder.params.aux_channel) follow_mcc(rx, frame_decoded);
}

}  // namespace k41::pump
