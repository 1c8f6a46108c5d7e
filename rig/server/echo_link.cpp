/*
 * Bits from the caller are gathered in `arriving_`, their characters end up in `echo_`, and
 * transmit() draws from `leaving_`, which is refilled when it is found empty. The mode starts as
 * detecting and changes once, in every_10_ms(), to LAPM or plain; it decides how bits are read and
 * what is queued. Under LAPM the protocol stands between the queues and reaches `echo_` through
 * look(), take() and deliver().
 */
#include "rig/server/echo_link.h"

#include <algorithm>
#include <utility>

namespace rig::server {
namespace {

using namespace k41::controller;

// 150 ticks of 10 ms are 1.5 s, counted only while connected.
constexpr int detection_ticks = 150;
constexpr unsigned hdlc_flag = 0x7E;
constexpr std::size_t fcs_bits = 16;
constexpr std::size_t longest_frame_bits = 8 * LinePacket::capacity;

}  // namespace

EchoLink::EchoLink(bool offer_lapm) {
    constexpr u16 any_rate_above_1200 = 0;
    detection_.start(false, offer_lapm ? AdpCode::lapm : AdpCode::no_error_control, any_rate_above_1200);
}

void EchoLink::connect(int downstream_bps, int upstream_bps) {
    connected_ = true;
    link_.rates = {static_cast<u32>(downstream_bps), static_cast<u32>(upstream_bps)};
}

u16 EchoLink::look(std::span<u8> characters) {
    const auto count = std::min<std::size_t>(characters.size(), echo_.size());
    std::copy_n(echo_.begin(), count, characters.begin());
    return static_cast<u16>(count);
}

void EchoLink::every_10_ms() {
    if (!connected_) return;
    ++ticks_;
    if (mode_ == Mode::detecting) detect();
    if (mode_ != Mode::lapm) return;

    if (ticks_ % 10 == 0) lapm_.lapm_timer();
    const DataLinkStatus status = lapm_.lapm_bg();
    // A link that is down because it has not come up yet is no end, so `was_up_` must be set
    // first.
    was_up_ |= status == DataLinkStatus::lapm_up;
    ended_ = was_up_ && status == DataLinkStatus::down;
}

// What arrives meanwhile is kept: it is the user's data if no protocol shows up.
void EchoLink::detect() {
    for (const u8 character : detection_.transmit(leaving_.empty())) queue_character(character);
    // A result that stands before tick() means the characters so far were part of the detection
    // exchange, so they are not echoed. A result that tick() itself brings leaves them in place.
    if (detection_.result()) echo_.clear();
    detection_.tick();
    const auto result = detection_.result();
    if (result == DetectionResult::adp_lapm || result == DetectionResult::lapm_flags) {
        mode_ = Mode::lapm;
        lapm_.lapm_init({}, v44_factory_params);
        lapm_.lapm_start(LinkStart::answer);
    } else if (detection_.result() || ticks_ == detection_ticks) {
        mode_ = Mode::plain;
    }
}

void EchoLink::receive(bool bit) { uses_lapm() ? receive_frame_bit(bit) : receive_character_bit(bit); }

void EchoLink::receive_character_bit(bool bit) {
    // Ones between characters are idle line. The first 0 is the start bit, and eight data bits and
    // a stop bit complete the ten.
    if (arriving_.empty() && bit) return;
    arriving_.push_back(bit);
    if (arriving_.size() < 10) return;
    echo_.push_back(static_cast<u8>(arriving_.field(1, 8)));
    if (mode_ == Mode::detecting) detection_.receive(echo_.back());
    arriving_.clear();
}

void EchoLink::receive_frame_bit(bool bit) {
    // `ones` is the run before this bit. A 0 after six ones ends a flag; a 0 after exactly five
    // was stuffed by the sender and is dropped.
    const int ones = std::exchange(ones_, bit ? ones_ + 1 : 0);
    if (!bit && ones == 6) return end_frame();
    if ((bit || ones != 5) && arriving_.size() < longest_frame_bits) arriving_.push_back(bit);
}

void EchoLink::end_frame() {
    // By the flag's last 0, its first 0 and six ones are already in `arriving_`. Flags back to
    // back leave just these 7 bits, too few for a frame.
    constexpr std::size_t flag_bits_taken = 7;
    if (arriving_.size() > flag_bits_taken + fcs_bits) {
        const std::size_t length = arriving_.size() - flag_bits_taken - fcs_bits;
        const unsigned fcs = arriving_.field(length, fcs_bits);
        arriving_.resize(length);

        LinePacket& frame = *link_.frames.receive_buffer();
        for (std::size_t at = 0; at + 8 <= length; at += 8) frame.append(static_cast<u8>(arriving_.field(at, 8)));
        // The sender appends the complement of the CRC, so the two differ in all 16 bits. A frame
        // cut off at `longest_frame_bits` leaves 8 * capacity - 23 bits, one more than whole
        // octets, and so counts as bad.
        frame.bad = length % 8 != 0 || (arriving_.crc() ^ fcs) != 0xFFFF;
        lapm_.lapm_rx();
    }
    arriving_.clear();
}

std::uint64_t EchoLink::transmit(int count) {
    std::uint64_t bits = 0;
    for (int i = 0; i < count; ++i) {
        if (leaving_.empty()) queue_more();
        // With nothing queued a 1 goes out, which is the idle state between start-stop characters.
        if (leaving_.empty() || leaving_.front()) bits |= std::uint64_t{1} << i;
        if (!leaving_.empty()) leaving_.pop_front();
    }
    return bits;
}

void EchoLink::queue_more() {
    if (mode_ == Mode::plain && !echo_.empty()) {
        queue_character(echo_.front());
        take(1);
    }
    if (mode_ != Mode::lapm) return;
    if (const LinePacket* frame = lapm_.lapm_tx()) queue_frame(frame->frame());
    // This flag closes the frame just queued, or fills the time when there is none.
    queue_bits(hdlc_flag, 8);
}

void EchoLink::queue_bits(unsigned bits, int count) {
    for (int i = 0; i < count; ++i) leaving_.push_back(bits >> i & 1);
}

void EchoLink::queue_character(u8 character) {
    constexpr unsigned stop_bit = 1 << 9;
    // The start bit is the 0 that the shift leaves at the bottom: 0x41 becomes 0x282, sent lowest
    // bit first.
    queue_bits(character << 1 | stop_bit, 10);
}

void EchoLink::queue_frame(std::span<const u8> octets) {
    Bits bits;
    for (const u8 octet : octets) bits.put(octet, 8);
    bits.put(~bits.crc(), fcs_bits);
    int ones = 0;
    // Stuffing covers the FCS too. A 0 after each fifth 1 keeps six ones in a row, and so a flag,
    // from appearing inside a frame.
    for (const bool bit : bits) {
        leaving_.push_back(bit);
        if ((ones = bit ? ones + 1 : 0) < 5) continue;
        leaving_.push_back(false);
        ones = 0;
    }
}

}  // namespace rig::server
