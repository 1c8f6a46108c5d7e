/*
 * Builds and reads the image of an MP frame. One layout serves both directions: the writer adds
 * the CRC and then the start bits, while the reader first strips the start bits and then runs the
 * layout over the bare words. parse_mp does not check the length itself, so mp_is_complete must
 * hold first.
 */
#include "modem/datapump/v34/coding/mp_frame.h"

#include "modem/datapump/v34/coding/frame_fields.h"

namespace k41::pump {
namespace {

constexpr int word_bits = 16;
// Points past the start bit: word 0 is at 18, word 1 at 35.
constexpr int word_position(int word) { return mp_sync_bits + 1 + word * (word_bits + 1); }

// With the CRC. The type is the first bit of the first word.
int words_in(const ChannelBitBuffer& image) { return image.peek(word_position(0), 1) ? 10 : 4; }

template <class Field, class Frame>
void mp_layout(Field& field, Frame& mp) {
    // Must come first: words_in looks for it there, and when reading, the test below depends on
    // the value just read.
    field(mp.has_precoder, 1);
    field.reserved(1);
    field(mp.maxRateIndexAnswer, 4);
    field(mp.maxRateIndexCall, 4);
    field(mp.aux_channel, 1);
    field(mp.trellis, 2);
    field(mp.nonlinear, 1);
    field(mp.expanded, 1);
    field(mp.acknowledge, 1);
    field(mp.rate_mask, 15);
    field(mp.asymmetric, 1);
    if (mp.has_precoder) {
        for (auto& tap : mp.precoder) {
            field(tap.re, 16);
            field(tap.im, 16);
        }
    }
    field(mp.extension, 16);
}

}  // namespace

ChannelBitBuffer FillBuffer_MP01(const MpFrame& frame) {
    FieldWriter writer;
    mp_layout(writer, frame);

    ChannelBitBuffer image;
    image.put(mp_sync, mp_sync_bits);
    for (ChannelBitBuffer words = writer.sealed(); words.size() > 0;)
        image.put(words.take(word_bits) << 1, 1 + word_bits);
    // MP0 has 17 + 4 * 17 = 85 bits and takes 3 more; MP1 has 187 and takes 1.
    image.put(0, frame.has_precoder ? 1 : 3);  // to a whole number of 16-point symbols
    return image;
}

bool mp_is_complete(const ChannelBitBuffer& image) {
    // The type bit must have arrived before words_in may look at it. The closing fill bits are not
    // waited for.
    return image.size() > word_position(0) && image.size() >= word_position(words_in(image)) - 1;
}

std::optional<MpFrame> parse_mp(const ChannelBitBuffer& image, const PrecoderTaps& standing) {
    FieldReader reader;
    u16 crc = frame_crc_preset;
    for (int i = 0; i < words_in(image); ++i) {
        const u32 word = image.peek(word_position(i), word_bits);
        GetCRC(crc, word, word_bits);
        reader.bits.put(word, word_bits);
    }

    MpFrame frame{};
    frame.precoder = standing;
    mp_layout(reader, frame);
    if (crc != 0 || frame.trellis == MpTrellis::reserved) return {};
    return frame;
}

}  // namespace k41::pump
