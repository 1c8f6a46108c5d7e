// The digital modem's procedures from phase 3 on: ITU-T V.90 9.3 to 9.7, and V.92 9.5 to 9.8.
#include <bit>

#include "rig/server/call.h"

namespace rig::server {
namespace {

constexpr int sd_ucode = training_ucode + 16;
// A frame is six symbols at 8000 a second, or 0.75 ms, so 64 frames last 48 ms and 400 last 300
// ms.
constexpr int sd_frames = 64, least_ri_frames = 32, rd_frames = 64, own_silence_frames = 400;
constexpr std::size_t j_bar_bits = 12;
constexpr double training_limit_s = 25, renegotiation_limit_s = 6;

}  // namespace

Script Call::run_pcm(bool v92) {
    enter(Phase::training, v92 ? "V.92" : "V.90", training_limit_s);
    status_.modulation = v92 ? ServerStatus::Modulation::v92 : ServerStatus::Modulation::v90;
    const Upstream::BitSink to_link = [this](bool bit) { link_.receive(bit); };
    // `upstream_` only points to the receiver, while `pcm_` or `qam_` owns it. The shared
    // procedures use the pointer, and the V.90 and V.92 ones also use the owner for what is
    // peculiar to it.
    if (v92)
        upstream_ = (pcm_ = std::make_unique<PcmUpstream>(to_link, options_.sixteen_points)).get();
    else
        upstream_ = (qam_ = std::make_unique<QamUpstream>(to_link, options_.sixteen_points)).get();

    co_await await_ja();
    Script training = v92 ? train_v92() : train_v90();
    co_await training;
    co_await send_r_bar(ri_peaks());
    co_await send_trn2d();
    // renegotiate() ends with TRN2d, just as the steps above do, so each round enters the
    // negotiation from the same point.
    for (;;) {
        Script negotiation = v92 ? negotiate_v92() : negotiate_v90();
        co_await negotiation;
        co_await send_ed();
        co_await send_data();
        co_await renegotiate();
    }
}

Script Call::await_ja() {
    while (!upstream_->messages.ja) co_await send(0);
    // A Ja that lists no ucodes asks for no DIL, and both training procedures then go straight to
    // Ri.
    status_.skipped_dil = upstream_->messages.ja->ucodes.empty();
    dil_segment_ = 0;
    // Training sends Ri until `cp_` is filled, so one left from earlier would cut it short.
    cp_.reset();
    note("Sd, TRN1d, Jd");
    co_await send_sd(sd_ucode, sd_frames);
    co_await send_trn1d();
}

bool Call::usable(const CpMessage& cp) {
    status_.cleared_down = cp.rate_number == 0;
    // A CP that asks for silence is accepted without a look at its points, since no data will be
    // sent with them. For the others the check also rules out an empty slot, which the encoder
    // could not use.
    if (!status_.cleared_down && (cp.wants_silence || DownstreamEncoder::can_encode(cp.constellation))) return true;
    note(status_.cleared_down ? "cleardown" : "CP has too few points for its rate");
    hang_up_ = true;
    return false;
}

// True when there is a new CP for data mode, which is then in `cp_`.
bool Call::take_cp() {
    // Taking the message out of the reader makes each CP count once. One for training is stored in
    // `cp_` too, but the result is false, so callers that wait for data mode go on waiting.
    const std::optional<CpMessage> cp = std::exchange(upstream_->messages.cp, {});
    if (!cp || !usable(*cp)) return false;
    // end_silence() builds its encoder from these points.
    if (!cp->for_data) training_points_ = cp->constellation;
    cp_ = cp;
    return cp->for_data;
}

Script Call::train_v90() {
    while (!upstream_->hears_pattern())
        co_await send_j(jd_message(options_.downstream_rates, options_.sixteen_points, options_.jd_flips));
    co_await send_j(Bits(j_bar_bits));

    // The caller's first S came before TRN, the second answers Jd, and the third ends the DIL.
    note("DIL");
    while (!status_.skipped_dil && upstream_->patterns_ended < 3) co_await send_dil_segment();
    note("Ri");
    co_await send_r(ri_peaks(), least_ri_frames);
    // The test is on `cp_` and not on take_cp(), because a CP for training is enough here and
    // take_cp() returns false for it.
    for (; !cp_; take_cp()) co_await send_r(ri_peaks(), 1);
}

// Until Ed is due.
Script Call::negotiate_v90() {
    for (;;) {
        note("MP");
        const QamPlan offer{std::min(qam_->best_rate(), options_.highest_upstream_rate / 2400), options_.trellis_states,
                            options_.expanded_constellation};
        while (!take_cp()) co_await send_message(mp_message(offer, false));
        if (!cp_->wants_silence) {
            QamPlan agreed = offer;
            // Bit k stands for rate k + 2, so the modulus keeps the rates up to the one offered.
            // With an offer of 12, bits 0 to 10 remain; if the highest one set is bit 8, its width
            // is 9 and the rate 10, or 24000 bit/s.
            agreed.rate = static_cast<int>(std::bit_width(cp_->upstream_rates % (1u << (offer.rate - 1)))) + 1;
            qam_->expect_data(agreed);
        }
        // At least one acknowledging MP goes out. take_cp() is called here for its effect on
        // `cp_`, whose acknowledgement is tested next.
        do co_await send_message(mp_message(offer, true));
        while (take_cp(), !cp_->acknowledge && !upstream_->e_received);
        if (!cp_->wants_silence) co_return;

        note("silence");
        co_await send_ed();
        while (!take_cp() || cp_->wants_silence) co_await send_frames({}, 1);
        // take_cp() has already removed this CP from the reader. Putting it back lets the next
        // round find it at once instead of waiting for the caller to repeat it.
        upstream_->messages.cp = cp_;
        co_await end_silence();
    }
}

Script Call::train_v92() {
    while (!pcm_->wanted_delay) co_await send_j(jd_message(options_.downstream_rates, false, options_.jd_flips));
    note("Jp");
    // Counted before the first Jp, so that the next pattern to end is taken as the answer to it.
    const int patterns_ended = upstream_->patterns_ended;
    while (upstream_->patterns_ended == patterns_ended)
        co_await send_j(jp_message(*pcm_->wanted_delay, options_.sixteen_points));
    co_await send_j(Bits(j_bar_bits));

    note("DIL");
    // The DIL is repeated segment by segment until the first CP arrives, be it for training or for
    // data.
    for (; !status_.skipped_dil && !cp_; take_cp()) co_await send_dil_segment();
    note("Ri");
    co_await send_r(ri_peaks(), least_ri_frames);
    // After a DIL the caller ends CPt with E1u on hearing Ri. Without one, Ri starts CPt and Ri-bar must end it.
    for (; !(status_.skipped_dil ? cp_.has_value() : pcm_->e1u_received); take_cp()) co_await send_r(ri_peaks(), 1);
}

// Until Ed is due.
Script Call::negotiate_v92() {
    // A reference, so the loops below see each new SUVu as the reader stores it.
    std::optional<SuvMessage>& suv = upstream_->messages.suv;
    note("SUVd");
    const bool asks = options_.asks_for_silence && status_.phase == Phase::renegotiating;
    while (!suv) co_await send_message(suvd_message(false, asks));
    // The caller's wish is copied because `suv` is reset before the silence, whose length depends
    // on it. If both sides ask, the caller's request governs.
    if (const bool was_asked = suv->wants_silence; asks || was_asked) {
        while (!upstream_->e_received) co_await send_message(suvd_message(true, asks));
        note("silence");
        co_await send_ed();
        // The E that led into the silence would otherwise end the CPd exchange below after a
        // single message.
        upstream_->e_received = false;
        // Whoever asked for the silence ends it.
        suv.reset();
        // In the caller's silence this goes frame by frame until a new SUVu arrives; the server's
        // own is one stretch of 400 frames.
        do co_await send_frames({}, was_asked ? 1 : own_silence_frames);
        while (was_asked && !suv);
        co_await end_silence();
    }
    while (!take_cp()) co_await send_message(suvd_message(false));

    note("CPd");
    const std::optional<PcmPlan> plan =
        pcm_->expect_data(options_.trunk, options_.highest_upstream_rate, options_.trellis_states);
    if (!plan) {
        // Retrain at once, and offer no PCM upstream this time.
        for (caller_is_v92_ = false, deadline_ = time_ + 1;;) co_await send(0);
    }
    // CPd is sent at least once, then repeated until an acknowledging SUVu or CP, or E, shows that
    // the caller has it.
    do co_await send_message(cpd_message(*plan));
    while (take_cp(), !suv->acknowledge && !cp_->acknowledge && !upstream_->e_received);
}

Script Call::end_silence() {
    ++status_.silences;
    // A new encoder also starts with fresh scrambler, sign and shaper states. It must be in place
    // before the peaks are read for Rd and its inverse.
    encoder_ = {options_.trunk.law, training_points_};
    co_await send_r(encoder_.peaks(), rd_frames);
    co_await send_r_bar(encoder_.peaks());
}

// Up to the first message.
Script Call::renegotiate() {
    enter(Phase::renegotiating, "Rd", renegotiation_limit_s);
    ++status_.renegotiations;
    // What the last negotiation left behind is cleared before Rd, or the new one would take an old
    // E, CP or SUVu for the caller's answer.
    renegotiation_wanted_ = upstream_->e_received = false;
    upstream_->messages.cp.reset();
    upstream_->messages.suv.reset();
    // Taken before Rd, so a pattern that ends while Rd is being sent counts as well.
    const int patterns_ended = upstream_->patterns_ended;
    co_await send_r(encoder_.peaks(), rd_frames);
    co_await send_r_bar(encoder_.peaks());

    // The rate is chosen from the caller's new training signal, so there must have been some.
    do co_await send_trn2d();
    while (upstream_->patterns_ended == patterns_ended);
}

}  // namespace rig::server
