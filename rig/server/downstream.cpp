// The digital modem's signals of phases 3 and 4 (ITU-T V.90 8.4 and 8.6). Each is a whole number of data frames.
#include "rig/server/call.h"

namespace rig::server {
namespace {

constexpr int trn_symbols = 2040;
constexpr int sd_bar_frames = 8, r_bar_frames = 4, ed_frames = 2, b1d_frames = 48;
constexpr std::uint64_t ones = ~std::uint64_t{0};

PcmFrame with_r_signs(PcmFrame peaks, int first_sign) {
    for (int slot = 0; slot < frame_slots; ++slot) peaks[slot] *= slot < frame_slots / 2 ? first_sign : -first_sign;
    return peaks;
}

}  // namespace

// The frame is taken by value so that the coroutine owns it while paused; a reference to the
// temporary from `with_r_signs` would dangle.
Script Call::send_frames(PcmFrame frame, int count) {
    while (count-- > 0)
        for (const int symbol : frame) co_await send(symbol);
}

// With its reversal. This is also QTS.
Script Call::send_sd(int ucode, int frames) {
    while (time_ % frame_slots != 0) co_await send(0);
    // The zeros before this lead to a frame boundary: from time 100 two are sent, and Sd starts at
    // 102. Sd and its reversal each sum to zero.
    const int w = level(ucode);
    const PcmFrame sd = {w, 0, w, -w, 0, -w}, sd_bar = {-w, 0, -w, w, 0, w};
    co_await send_frames(sd, frames);
    co_await send_frames(sd_bar, sd_bar_frames);
}

PcmFrame Call::ri_peaks() const {
    PcmFrame peaks;
    peaks.fill(level(training_ucode));
    return peaks;
}

Script Call::send_r(PcmFrame peaks, int frames) { return send_frames(with_r_signs(peaks, 1), frames); }
Script Call::send_r_bar(PcmFrame peaks) { return send_frames(with_r_signs(peaks, -1), r_bar_frames); }

Script Call::send_trn1d() {
    sign_scrambler_ = {};
    for (int i = 0; i < trn_symbols; ++i) {
        last_sign_ = sign_scrambler_.scramble(true);
        co_await send(last_sign_ ? level(training_ucode) : -level(training_ucode));
    }
}

Script Call::send_j(Bits bits) {
    for (const bool bit : bits) {
        // Differential: a scrambled 1 flips the sign, a 0 repeats it. Scrambler and sign carry on
        // from the signal before, so neither may be reset between TRN1d and this.
        last_sign_ ^= sign_scrambler_.scramble(bit);
        co_await send(last_sign_ ? level(training_ucode) : -level(training_ucode));
    }
}

Script Call::send_dil_segment() {
    const DilRequest& dil = *upstream_->messages.ja;
    // The segment counter runs on from call to call and wraps. The chord, 4 for ucode 78, picks
    // both the length and the reference level.
    const int ucode = dil.ucodes[dil_segment_++ % dil.ucodes.size()], chord = ucode / 16;
    for (int i = 0; i < frame_slots * dil.segment_frames[chord]; ++i) {
        const int magnitude = level(dil.training[i % dil.training.size()] ? ucode : dil.reference[chord]);
        co_await send(dil.signs[i % dil.signs.size()] ? magnitude : -magnitude);
    }
}

Script Call::send_message(Bits bits) {
    // Zeros fill the last frame: at 24 bits a frame, 100 bits become 120.
    const int width = encoder_.frame_bits();
    while (bits.size() % width != 0) bits.push_back(false);
    for (std::size_t at = 0; at < bits.size(); at += width)
        co_await send_frames(encoder_.encode(bits.field(at, width)), 1);
}

Script Call::send_trn2d() {
    note("TRN2d");
    // The encoder must be replaced first, since its frame size sets the length: 340 frames, or
    // 6800 ones at 20 bits each.
    encoder_ = {options_.trunk.law, training_points_};
    return send_message(Bits(trn_symbols / frame_slots * encoder_.frame_bits(), true));
}

Script Call::send_ed() { return send_message(Bits(ed_frames * encoder_.frame_bits(), false)); }

// From B1d until either end wants to renegotiate.
Script Call::send_data() {
    encoder_ = {options_.trunk.law, cp_->constellation};
    // At least 48 frames, 36 ms, and longer until the upstream receiver reaches data mode.
    for (int frame = 0; frame < b1d_frames || !upstream_->in_data_mode(); ++frame)
        co_await send_frames(encoder_.encode(ones), 1);

    // For example, 42 bits a frame give 56000 bit/s.
    status_.downstream_bps = encoder_.frame_bits() * sample_rate_hz / frame_slots;
    status_.upstream_bps = upstream_->bits_per_second();
    enter(
        Phase::data,
        "data at " + std::to_string(status_.downstream_bps) + " down, " + std::to_string(status_.upstream_bps) + " up",
        0);
    link_.connect(status_.downstream_bps, status_.upstream_bps);

    // The caller may not be in data mode quite yet, and until then it would not notice Rd.
    const std::int64_t settled = time_ + samples(500);
    // The caller's pattern ends the loop at once; the server's own wish or a struggling receiver
    // counts only after the 500 ms. The test falls between frames, so the last one goes out whole.
    while (!upstream_->hears_pattern() && !(time_ > settled && (renegotiation_wanted_ || upstream_->struggles()))) {
        const PcmFrame frame =
            encoder_.encode(upstream_->in_data_mode() ? link_.transmit(encoder_.frame_bits()) : ones);
        for (const int symbol : frame) co_await send(symbol);
    }
    link_.interrupt();
}

}  // namespace rig::server
