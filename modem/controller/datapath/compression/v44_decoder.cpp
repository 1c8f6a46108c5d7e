// The V.44 decoder. A code is read from a copy of the bits received, and only taken from them when it is whole.
#include <bit>
#include <utility>

#include "modem/controller/datapath/compression/v44.h"
#include "modem/controller/datapath/compression/v44_codes.h"

namespace k41::controller {
namespace {

// Reads fields ahead. Past the end it gives zeros, and says that it is starved.
class Lookahead {
public:
    // The queue is taken by value, so reading ahead leaves the decoder's own bits alone until
    // commit.
    explicit Lookahead(BitQueue bits) : bits_(bits) {}

    int take(int width) {
        // Once starved, it stays so: later fields read as 0 and the parse runs on to commit, which
        // refuses the result.
        starved_ = starved_ || bits_.size() < width;
        return starved_ ? 0 : static_cast<int>(bits_.pop(width));
    }

    // Moves `bits` past what was read, if it was all there.
    bool commit(BitQueue& bits) const {
        if (!starved_) bits = bits_;
        return !starved_;
    }

private:
    BitQueue bits_;
    bool starved_ = false;
};

// With N7 = 140 the long form has 7 bits, so it reaches 13 + 127 = 140. The result means nothing
// until the caller's commit succeeds, since starved reads also yield a length.
int GetStringExtensionLength(Lookahead& code, int longest_string) {
    if (code.take(1)) return 1;
    if (const int short_form = code.take(2)) return short_form + 1;
    if (!code.take(1)) return v44::first_medium_extension + code.take(3);
    return v44::first_long_extension + code.take(v44::long_extension_size(longest_string));
}

}  // namespace

void V44Decoder::InitializeDecoder(const V44ParameterSet& negotiated) {
    // The two clamps keep indexes inside strings_ and history_, whatever was negotiated.
    limits_ = {std::min(negotiated.P1R, v44MaximumParams.P1R), negotiated.P2R,
               std::min(negotiated.P3R, v44MaximumParams.P3R)};
    bits_.clear();
    escape_ = {};
    compressing_ = true;
    escaped_ = false;
    ReinitializeDecoder();
}

// The arrays keep their old contents, as next_codeword_ and history_size_ bound what may be read.
// bits_ must stay too: after a reinit codeword, the next code may begin in the same octet.
void V44Decoder::ReinitializeDecoder() {
    history_size_ = unfinished_length_ = 0;
    next_codeword_ = v44::first_codeword;
    codeword_size_ = v44::first_codeword_size;
    ordinal_size_ = v44::first_ordinal_size;
    extendable_ = step_up_ = false;
}

bool V44Decoder::DecodeV44(u8 octet, CoderOutput& out) {
    if (!compressing_) return decode_transparent(octet, out);
    bits_.push(octet, 8);
    // One octet can complete several codes. What is left over is less than a whole code and waits
    // in bits_ for the next octet.
    Step step = Step::decoded;
    while (step == Step::decoded) step = decode_code(out);
    return step != Step::corrupt;
}

bool V44Decoder::decode_transparent(u8 octet, CoderOutput& out) {
    using Command = EscapeCharacter::Command;
    if (!std::exchange(escaped_, false)) {
        escaped_ = octet == escape_.value();
        if (!escaped_) out.push(octet);
        return true;
    }
    // An octet that is none of these commands falls out of the switch and counts as corruption.
    switch (Command{octet}) {
    case Command::enter_compressed_mode:
        ReinitializeDecoder();
        compressing_ = true;
        return true;
    case Command::escape_in_data:
        out.push(escape_.value());
        escape_.pass(escape_.value());
        return true;
    case Command::reset: return true;  // in V.44 this announces parameters, which only XID carries here
    }
    return false;
}

V44Decoder::Step V44Decoder::decode_code(CoderOutput& out) {
    const auto verdict = [](bool sound) { return sound ? Step::decoded : Step::corrupt; };
    Lookahead code(bits_);

    // A STEPUP belongs to whichever kind of code follows it.
    if (code.take(1)) {
        // The larger size is stored only after commit, so a code that needs more bits is tried
        // again from the same state.
        const int size = codeword_size_ + step_up_;
        // For N2 = 2048 the limit is bit_width(2047) = 11 bits.
        if (size > static_cast<int>(std::bit_width(limits_.N2 - 1u))) return Step::corrupt;
        const u16 codeword = static_cast<u16>(code.take(size));
        if (!code.commit(bits_)) return Step::needs_bits;
        codeword_size_ = size;
        // Cleared before decode_control, which may set it again: going from 6 to 8 bits takes two
        // step-ups in a row, the second already 7 bits wide.
        step_up_ = false;
        extendable_ = codeword >= v44::first_codeword;
        if (extendable_) return verdict(decode_codeword(codeword, out));
        decode_control(codeword);
        return Step::decoded;
    }

    // The second prefix bit exists only straight after a codeword. Elsewhere the short circuit
    // leaves it unread, as it would be the ordinal's first bit.
    if (extendable_ && code.take(1)) {
        const int length = GetStringExtensionLength(code, limits_.N7);
        if (!code.commit(bits_)) return Step::needs_bits;
        extendable_ = false;
        return verdict(decode_extension(length, out));
    }

    const int size = ordinal_size_ + step_up_;
    const int character = code.take(size);
    if (!code.commit(bits_)) return Step::needs_bits;
    if (size > v44::character_size) return Step::corrupt;
    ordinal_size_ = size;
    extendable_ = step_up_ = false;
    decode_ordinal(static_cast<u8>(character), out);
    return Step::decoded;
}

void V44Decoder::decode_control(u16 codeword) {
    switch (codeword) {
    case v44::enter_transparent_mode: compressing_ = false; [[fallthrough]];
    case v44::flush: bits_.drop_partial_octet(); break;
    case v44::step_up: step_up_ = true; break;
    case v44::reinit: ReinitializeDecoder(); break;
    }
}

// The previous string is finished first, because this codeword may be the very one that it makes.
bool V44Decoder::decode_codeword(u16 codeword, CoderOutput& out) {
    finish_previous_string();
    // Example: after a lone "a", codeword 4 arrives. Finishing makes string 4 with last = 1 and
    // length 2, though position 1 is still unwritten; the copy from position 0 then writes "aa" as
    // it reads.
    if (codeword >= next_codeword_) return false;
    const String string = strings_[codeword];
    last_codeword_ = codeword;
    unfinished_length_ = string.length;
    return copy(string.last + 1 - string.length, string.length, out);
}

void V44Decoder::decode_ordinal(u8 character, CoderOutput& out) {
    // This must precede PutByte, because the finished string's last character is the one about to
    // land at history_size_.
    finish_previous_string();
    unfinished_length_ = 1;
    PutByte(character, out);
}

bool V44Decoder::decode_extension(int length, CoderOutput& out) {
    const String string = strings_[last_codeword_];
    if (string.length + length > limits_.N7) return false;
    // Entered before the copy moves history_size_; `last` is where the final copied character will
    // land.
    InsertStringIntoCollection(history_size_ + length - 1, string.length + length);
    // The extended string is already entered, so the next character must not make another from it.
    unfinished_length_ = 0;
    return copy(string.last + 1, length, out);
}

void V44Decoder::finish_previous_string() {
    if (unfinished_length_ > 0) InsertStringIntoCollection(history_size_, unfinished_length_ + 1);
}

void V44Decoder::InsertStringIntoCollection(int last, int length) {
    // The encoder makes no string in these cases either, which keeps both ends' codeword numbers
    // equal.
    if (next_codeword_ == limits_.N2 || length > limits_.N7) return;
    strings_[next_codeword_++] = {static_cast<u16>(last), static_cast<u8>(length)};
}

// The source may run on into what the copy itself writes: that is how runs are coded.
bool V44Decoder::copy(int position, int length, CoderOutput& out) {
    for (const int end = position + length; position < end; ++position) {
        // Nothing has been written there yet, so the stream is corrupt.
        if (position >= history_size_) return false;
        PutByte(history_[position], out);
    }
    return true;
}

void V44Decoder::PutByte(u8 character, CoderOutput& out) {
    // With the history full, characters still go out but are no longer remembered.
    if (history_size_ < limits_.N8) history_[history_size_++] = character;
    out.push(character);
}

}  // namespace k41::controller
