// The digital modem's messages (Jd, Jp, MP, SUVd, CPd): raw bits, or any words under a good CRC. A CPd that is accepted
// goes on into the upstream encoder.
#include <memory>

#include "fuzz/support/fuzzer.h"
#include "modem/datapump/pcm/frames/downstream.h"
#include "modem/datapump/pcm/v92/encoder.h"
#include "rig/server/encoder.h"

using namespace k41::pump;
using rig::server::Bits;

namespace {

// Missing words are made up, so that a long message needs no long input.
Bits message_from(fuzz::Input& input, const MessageFormat& format) {
    // One first-byte value in 256 sends the words as they are, with no frame or CRC, so the
    // receiver also meets bits that are no message at all.
    const bool raw = input.byte() == 0xFF;
    const u16 filler = input.word();
    std::vector<u16> words{input.word()};
    while (!input.empty()) words.push_back(input.word());
    // The words read so far tell how long the message has to be. Resizing pads a short one with
    // the filler and cuts a long one. A count of zero or less, or one that reaches the receiver's
    // capacity, leaves the words as they came.
    if (const int count = format.word_count(words); !raw && count > 0 && count < MessageReceiver::capacity) {
        words.resize(count, filler);
    }
    Bits bits;
    for (const u16 word : words) bits.put(word, 16);
    return raw ? bits : rig::server::framed(bits, 1);
}

void encode_with(const UpstreamParameters& parameters) {
    const auto precoder = std::make_unique<PrecoderState>();
    ModEncoderState encoder;
    ModEncoderInit(encoder, parameters);
    PrecoderInit(*precoder, parameters, 7284);
    for (int frame = 0; frame < 4; ++frame) CodMain(*precoder, ModEncoderMain(encoder, {0xA5A5, 0x1234, 0x7F}));
}

// Formats are told apart by address, so this must be given the same objects that the fuzzer armed
// the receiver with. Whatever is neither j_format nor mp_format is taken as phase 4, where a SUVd
// is ruled out before the words are parsed as a CPd.
void use(const MessageFormat& format, std::span<const u16> words) {
    if (&format == &j_format) {
        is_jp(words) ? void(v92ParseJp(words)) : void(v90ParseJd(words));
    } else if (&format == &mp_format) {
        const DigitalMp mp = v90ParseMP(words);
        EXPECT_LE(v90SetTxRate(mp.rate_mask, mp.highest_rate), 13) << "more than 3200 baud carries";
    } else if (is_suvd(words)) {
        wants_silence(words);
    } else if (UpstreamParameters parameters; parseCPd(words, parameters)) {
        encode_with(parameters);
    }
}

}  // namespace

FUZZ(input) {
    const MessageFormat* const formats[] = {&j_format, &mp_format, &phase4_format};
    const MessageFormat& format = *input.one_of(formats);
    // Gives 1 to 42 bits: a byte of 41 gives 42, and 42 gives 1 again. A frame therefore fits the
    // u64 below.
    const std::size_t frame_bits = 1 + input.byte() % 42;
    Bits bits = message_from(input, format);
    // The loop below drops an incomplete last frame, so the tail needs padding. With 100 bits in
    // frames of 42 it would stop at 84; the 84 added bits carry the last 16 through.
    bits.resize(bits.size() + 2 * frame_bits);

    const auto receiver = std::make_unique<MessageReceiver>();
    receiver->arm(format);
    for (std::size_t first = 0; first + frame_bits <= bits.size(); first += frame_bits) {
        u64 frame = 0;
        // The earliest bit lands in bit 0.
        for (std::size_t bit = 0; bit < frame_bits; ++bit) frame |= u64{bits[first + bit]} << bit;
        if (receiver->receive(frame, static_cast<int>(frame_bits))) use(format, receiver->words());
    }
}
