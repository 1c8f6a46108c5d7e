// The receiver's side of a change of rate: by renegotiation (11.6 of V.34), which repeats the end of phase 4, or by an
// exchange of frames on the auxiliary channel, which loses no data.
#include <algorithm>

#include "modem/datapump/shell/pump.h"
#include "modem/datapump/v34/rx/handlers.h"

namespace k41::pump {
namespace {

// clang-format off
constexpr V34RxRow RateRenegotiation[] = {
    SEQ_ROW(InitRRen, 1),
    SEQ_ROW(WaitPwrSet, 7),
    SEQ_ROW(EqFDXOn, 1),
    SEQ_ROW(ReceiveFDX_S, until_moved),
    SEQ_ROW(ReceiveFDXNonS, until_moved),
    SEQ_ROW(InitRxRRen, 1),
    V34_RX_RATE_CHOICE_AND_DATA,
};
// clang-format on

// A far end that keeps renegotiating to the same rates cannot hold them: stop at 28,800 bit/s.
void cap_futile_renegotiations(V34RxRecord& rx, bool far_end_began) {
    constexpr int soon_blocks = 200, futile_allowed = 2, cap = 12;
    RateSupervisor& supervisor = rx.supervisor;
    const bool soon = far_end_began && supervisor.stable_blocks < soon_blocks;
    supervisor.futile = soon ? std::max(supervisor.futile, 0) : -1;
    if (soon) {
        // What this one must end at to count as futile: the rates in force now, which an MCC change may have moved.
        supervisor.last_rx_rate = rx.decoder.params.rate;
        supervisor.last_tx_rate = rx.tx->params.rate;
    }
    if (supervisor.futile <= futile_allowed || supervisor.recommended <= cap || !V34GetPossibleRate(supervisor, cap))
        return;

    MpFrame& mp = rx.tx->mp;
    supervisor.recommended = mp.maxRateIndexCall = mp.maxRateIndexAnswer = cap;
    mp.rate_mask &= v34_rates_up_to(cap);
}

// ---- The auxiliary channel. The trellis decoder runs on through a change, so the change comes twice: first to the
// scale of the symbols that go in, and a path memory later to the frames that come out.

void ShortMCCScaleChange(V34RxRecord& rx) {
    V34CodecParams next = rx.decoder.params;
    next.rate = rx.mcc.new_rate;
    _vcpSetConnectionParam(next);
    SetRxScale(rx.nwf, Prec_pad(next));
    set_data_loops(rx);
}

void InitMCCRen(V34RxRecord& rx) {
    SetRxScale(rx.nwf, receiver_training_scale(true));
    rx.clock.interval = 1;
    EqFDXOn(rx);
}

void RxMCCTRN(V34RxRecord& rx) {
    V34TrainingReceiver(rx);
    if (rx.count == mapping_frame_symbols * rx.decoder.params.P) next_row(rx);
}

void MCCDataModeInit(V34RxRecord& rx) {
    ShortMCCScaleChange(rx);
    set_equaliser_steps(rx, v34_loop::data_steps);
    rx.decoder.input = after_training(rx.decoder.params);
}

constexpr V34RxRow MCCReneg[] = {
    SEQ_ROW(InitMCCRen, 1),
    SEQ_ROW(RxMCCTRN, until_moved),
    SEQ_ROW(MCCDataModeInit, 1),
    SEQ_ROW(ReceiveData, until_moved),
};

void ShortMCCDataModeInit(V34RxRecord& rx) {
    const int rate = rx.mcc.new_rate;
    V34DecoderChangeRate(rx.decoder, rate);
    rx.supervisor.recommended = rate;
    rx.supervisor.armed = true;
    u16& asked = rx.tx->mp.max_rate_to(rx.from_answerer());
    asked = std::max(asked, static_cast<u16>(rate));
    if (!rx.mcc.with_training) return;

    rx.decoder.output = {};
    rx.decoder.aux.clear();
    report_status(*rx.tx->owner, PumpStatus::renegotiating);
    report_data_mode(*rx.tx);
}

void expect_change(V34RxRecord& rx, int rate) {
    const V34CodecParams& params = rx.decoder.params;
    if (!carries_rate(params.symbol_rate, rate)) return request_retrain(rx, RetrainType::v34);
    MccReceiver& mcc = rx.mcc;
    mcc.new_rate = rate;
    mcc.with_training = params.extension & mcc_option::with_training;
    mcc.frames_to_change = params.P * (params.J - mcc.with_training);
    mcc.symbols_to_change = mapping_frame_symbols * mcc.frames_to_change - 2 * params.trellis_states;
    rx.tx->mcc.answer_timeout = 0;
}

void queue(V34RxRecord& rx, MccType type, int transmit_rate, int receive_rate) {
    MccFrame frame = {type, 0, 0};
    frame.rate_to(!rx.tx->calling) = static_cast<u8>(transmit_rate);
    frame.rate_to(rx.tx->calling) = static_cast<u8>(receive_rate);
    rx.tx->mcc.queued = frame;
}

// A request names the rate that its sender wants to receive, and the highest that it is willing to send. An update
// that answers it while a frame of ours goes out follows that frame. A request of ours in answer is not sent while
// one of ours is on its way: the far end takes that one as the answer to its own.
void answer_request(V34RxRecord& rx, const MccFrame& request) {
    const bool calling = rx.tx->calling;
    const int transmit = V34GetPossibleRate(rx.supervisor, request.rate_to(!calling));
    if (transmit == 0) return request_retrain(rx, RetrainType::v34);
    if (request.rate_to(calling) >= rx.decoder.params.rate)
        queue(rx, MccType::rate_update, transmit, rx.decoder.params.rate);
    else if (!mcc_frame_going_out(rx.tx->mcc))
        queue(rx, MccType::rate_request, transmit, std::min<int>(rx.supervisor.recommended, request.rate_to(calling)));
}

u64 take_superframe(V34DecoderState& decoder) {
    std::array<u8, aux_bits_per_superframe / 8> bytes{};
    vcpGetAuxChannelBytes(decoder, bytes);
    u64 bits = 0;
    for (unsigned i = 0; i < bytes.size(); ++i) bits |= u64{bytes[i]} << 8 * i;
    return bits;
}

}  // namespace

void receive_renegotiation(V34RxRecord& rx) {
    const bool far_end_began = rx.tx->state != V34PumpState::renegotiating;
    if (far_end_began) {
        rx.tx->state = V34PumpState::far_end_renegotiates;
        rx.far_end_renegotiated = true;
    }
    cap_futile_renegotiations(rx, far_end_began);
    SeqCtrl(rx.seq, SEQ_GOTO_NEXT_RUN, RateRenegotiation);
}

void InitRRen(V34RxRecord& rx) {
    rx.mode = V34RxMode::renegotiation;
    rx.four_point = true;
    rx.clock.interval = 1;
    rx.nwf.taps = {};
    InitRxPh4(rx);
    rx.tx->event = V34RxEvent::none;
    rx.tx->mp.acknowledge = false;
}

// Only a receiver in trouble measures the line again.
void InitRxRRen(V34RxRecord& rx) {
    constexpr int rows_to_mp = 3;
    const int wanted = rx.supervisor.recommended;
    if (wanted < rx.decoder.params.rate || wanted > host_rate_limit(rx)) return;
    rx.tx->mp.max_rate_to(rx.from_answerer()) = static_cast<u16>(wanted);
    rx.tx->event = V34RxEvent::trained;
    move_by(rx, rows_to_mp);
}

bool MCCRenegStart(V34RxRecord& rx) {
    constexpr int two_seconds = 6858;  // symbols
    MccTransmitter& mcc = rx.tx->mcc;
    if (mcc.answer_timeout > 0 || mcc.queued || rx.mcc.frames_to_change > 0) return false;
    mcc.answer_timeout = (2 * rx.echo.bulk_delay + two_seconds) / v34_block_symbols;
    rx.supervisor.enabled = false;
    queue(rx, MccType::rate_request, v34_top_rate, rx.supervisor.recommended);
    return true;
}

void V34MCCRxAnalizeFrame(V34RxRecord& rx, u64 bits) {
    const auto frame = vote_mcc_frame(bits);
    if (!frame) return;
    if (frame->type == MccType::rate_update) expect_change(rx, frame->rate_to(rx.tx->calling));
    if (frame->type == MccType::rate_request) answer_request(rx, *frame);
}

void follow_mcc(V34RxRecord& rx, bool frame_decoded) {
    MccReceiver& mcc = rx.mcc;
    if (mcc.symbols_to_change > 0 && --mcc.symbols_to_change == 0) {
        if (mcc.with_training)
            SeqCtrl(rx.seq, SEQ_GOTO_NEXT_RUN, MCCReneg);
        else
            ShortMCCScaleChange(rx);
    }
    if (!frame_decoded) return;

    const bool superframe_ends = rx.decoder.output.at_start();
    if (mcc.frames_to_change > 0 && --mcc.frames_to_change == 0) ShortMCCDataModeInit(rx);
    if (!superframe_ends) return;
    const u64 bits = take_superframe(rx.decoder);
    if (rx.decoder.params.extension & mcc_option::enabled) V34MCCRxAnalizeFrame(rx, bits);
}

}  // namespace k41::pump
