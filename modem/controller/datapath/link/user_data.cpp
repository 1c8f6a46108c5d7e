/*
 * Outgoing characters go from the terminal through the agreed coder into `encoded_`, from which
 * `fill` cuts frames. Incoming information waits in `received_`, is decoded into `decoded_` and
 * goes to the terminal as it finds room. Breaks travel in the same queue as the frames, which
 * keeps them in order with the data.
 */
#include "modem/controller/datapath/link/user_data.h"

#include <algorithm>
#include <array>
#include <utility>

namespace k41::controller {
namespace {

constexpr int delivery_size = 256;
constexpr std::size_t look_ahead = 256;

}  // namespace

void UserData::start_coders(const AgreedCompression& compression) {
    compression_ = compression;
    // If BTInit refuses, clearing P0 makes `coder` pass over V.42bis in both directions.
    if (!v42bis_.BTInit(compression.v42bis)) compression_.v42bis.P0 = 0;
    start_encoder();
    start_decoder();
}

// The V.42bis dictionaries are started apart from these, since BTInit may refuse them.
void UserData::start_encoder() {
    v44_encoder_.InitializeEncoder(compression_.v44);
    mnp5_encoder_.ad_frq_tx_init();
    encoded_.clear();
    flush_due_ = false;
}

void UserData::start_decoder() {
    v44_decoder_.InitializeDecoder(compression_.v44);
    mnp5_decoder_.ad_frq_rx_init();
}

void UserData::discard_outgoing() {
    v42bis_.restart_encoder(compression_.v42bis);
    start_encoder();
    release_hold();
}

void UserData::discard_incoming() {
    v42bis_.restart_decoder(compression_.v42bis);
    start_decoder();
    decoded_.clear();
    received_.clear();
    // This indexes the oldest frame, so it must go back to zero with the queue, or the next frame
    // would be decoded from its middle.
    octets_decoded_ = 0;
}

UserData::Coder UserData::coder(u8 direction) const {
    // V.44 goes before V.42bis, and MNP5 serves only a direction that neither has. With V.42bis P0
    // at 1 and nothing else agreed, transmission is compressed and reception is plain.
    if (compression_.v44.P0 & direction) return Coder::v44;
    if (compression_.v42bis.P0 & direction) return Coder::v42bis;
    return compression_.mnp5 ? Coder::mnp5 : Coder::none;
}

// ---- Towards the line.

u16 UserData::available() const { return std::min(terminal_.waiting(), characters_to_hold_.value_or(UINT16_MAX)); }

void UserData::fill(LinePacket& frame, int octets) {
    // The other coders' streams run on from frame to frame; MNP5 closes each.
    const bool closed_frames = compression_.mnp5;
    // The loop may then start another character only while its worst case still fits. If that were
    // 4 octets and the frame took 64, `enough` would be 61: a character is still encoded at 60,
    // none at 61.
    const int enough = closed_frames ? octets - Mnp5Encoder::worst_case_octets + 1 : octets;

    // The characters are looked at a chunk at a time, and only those that were encoded are taken.
    std::array<u8, look_ahead> ahead;
    while (encoded_.size() < enough && available() > 0) {
        const auto waiting = std::span(ahead).first(
            terminal_.look(std::span(ahead).first(std::min<std::size_t>(available(), ahead.size()))));
        u16 used = 0;
        while (used < waiting.size() && encoded_.size() < enough) encode(waiting[used++]);
        // Cannot go below zero, since `available` never shows more than the hold allows.
        if (characters_to_hold_) *characters_to_hold_ -= used;
        terminal_.take(used);
    }
    // A short frame means that no more characters may go now, so what the coder still keeps is
    // pushed out. In a full frame it can wait, and octets beyond `octets` stay in `encoded_` for
    // the next.
    if (closed_frames || encoded_.size() < octets) flush();
    frame.length += static_cast<u16>(encoded_.read(std::span(frame.octets).subspan(frame.length, octets)));
}

void UserData::encode(u8 character) {
    flush_due_ = true;
    switch (coder(compress_transmit)) {
    case Coder::none: encoded_.push(character); break;
    case Coder::v42bis: v42bis_.encoder.BTEncode(character, encoded_); break;
    case Coder::v44: v44_encoder_.EncodeV44(character, encoded_); break;
    case Coder::mnp5: mnp5_encoder_.ad_frq_xmt(character, encoded_); break;
    }
}

void UserData::flush() {
    // Flushes once after the last character encoded; a second call with nothing new adds nothing
    // to the stream.
    if (!std::exchange(flush_due_, false)) return;
    switch (coder(compress_transmit)) {
    case Coder::none: break;
    case Coder::v42bis: v42bis_.encoder.BTFlush(encoded_); break;
    case Coder::v44: v44_encoder_.FlushV44Encoder(encoded_); break;
    case Coder::mnp5: mnp5_encoder_.ad_token_flush(encoded_); break;
    }
}

// ---- Towards the terminal.

void UserData::accept(std::span<const u8> information) {
    Received item;
    item.information.assign(information);
    received_.push(item);
}

void UserData::accept_break(u8 length) { received_.push({.information = {}, .break_length = length}); }

bool UserData::deliver_data() {
    while (receive_pending()) {
        if (!decode_some()) {
            discard_all();
            return false;
        }
        std::array<u8, delivery_size> bytes;
        const int room = std::min<int>(terminal_.room(), delivery_size);
        // What has been decoded stays in `decoded_` for a later call; a full terminal is no
        // failure.
        if (room == 0) break;
        terminal_.deliver(std::span(bytes).first(decoded_.read(std::span(bytes).first(room))));
    }
    return true;
}

bool UserData::decode_some() {
    // Stops in mid-frame once 256 characters are ready; `octets_decoded_` marks where to go on.
    // One octet may decode to several characters, so `decoded_` can end above 256.
    while (!received_.empty() && decoded_.size() < delivery_size) {
        const Received& item = received_.front();
        if (octets_decoded_ < item.information.length) {
            if (!decode(item.information.octets[octets_decoded_++])) return false;
            continue;
        }
        if (item.break_length) {
            // Characters decoded ahead of the break must reach the terminal first. The item stays
            // at the front, `deliver_data` hands them over, and a later round finds `decoded_`
            // empty and delivers the break.
            if (!decoded_.empty()) break;
            terminal_.deliver_break(BreakType::in_sequence, *item.break_length);
        }
        received_.drop(1);
        octets_decoded_ = 0;
    }
    return true;
}

bool UserData::decode(u8 octet) {
    switch (coder(compress_receive)) {
    case Coder::none: decoded_.push(octet); break;
    case Coder::v42bis: return v42bis_.decoder.BTDecode(octet, decoded_);
    case Coder::v44: return v44_decoder_.DecodeV44(octet, decoded_);
    case Coder::mnp5: mnp5_decoder_.ad_frq_rcv(octet, decoded_); break;
    }
    return true;
}

}  // namespace k41::controller
