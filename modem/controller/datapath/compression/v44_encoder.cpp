// The V.44 encoder. It waits until it holds a longest string's worth of characters, or is flushed, so that each string
// is matched and extended in one go.
#include <utility>

#include "modem/controller/datapath/compression/v44.h"
#include "modem/controller/datapath/compression/v44_codes.h"

namespace k41::controller {
namespace {

// Octets that a dictionary's life must lose, or would have won, for the mode to change.
constexpr int loss_to_stop_compressing = 128;
constexpr int gain_to_start_compressing = 16;

}  // namespace

void V44Encoder::InitializeEncoder(const V44ParameterSet& negotiated) {
    // The clamps keep codewords and positions inside nodes_ and history_.
    limits_ = {std::min(negotiated.P1T, v44MaximumParams.P1T), negotiated.P2T,
               std::min(negotiated.P3T, v44MaximumParams.P3T)};
    bits_.clear();
    escape_ = {};
    compressing_ = true;
    flush_due_ = false;
    ReinitializeEncoder();
}

void V44Encoder::ReinitializeEncoder() {
    // Clearing the roots is enough to empty the tree: nodes are reached only from them, and
    // CreateNode overwrites a node whole before linking it.
    roots_.fill(no_node);
    history_size_ = position_ = compressed_octets_ = 0;
    next_codeword_ = v44::first_codeword;
    unfinished_.reset();
    codeword_size_ = v44::first_codeword_size;
    ordinal_size_ = v44::first_ordinal_size;
    extendable_ = false;
}

void V44Encoder::EncodeV44(u8 character, CoderOutput& out) {
    // There is always room, since filling the history makes encode_rest encode everything and
    // start it afresh.
    history_[history_size_++] = character;
    // In transparent mode the character leaves at once; the encoding below only measures what
    // compression would have cost.
    if (!compressing_) escape_.send_data(character, out);
    flush_due_ = true;

    if (history_size_ == limits_.N8) {
        encode_rest(out);
    } else if (history_size_ - position_ >= limits_.N7) {
        encode_string(out);
        if (IsEncoderBufferFull()) UpdateCompressionMode(out);
    }
}

void V44Encoder::FlushV44Encoder(CoderOutput& out) {
    // A second flush with no data in between sends nothing.
    if (!std::exchange(flush_due_, false)) return;
    if (compressing_) encode_rest(out);
    // encode_rest may itself have gone over to transparent mode, after sending and aligning
    // everything.
    if (!compressing_) return;
    SetCodeword(v44::flush);
    bits_.pad_to_octet();
    send_octets(out);
}

void V44Encoder::encode_rest(CoderOutput& out) {
    while (position_ < history_size_) {
        encode_string(out);
        if (IsEncoderBufferFull()) UpdateCompressionMode(out);
    }
}

void V44Encoder::encode_string(CoderOutput& out) {
    // Must come before position_ moves, as the node starts there. The search below may then
    // already match it, just as the decoder finishes its string before looking up a codeword.
    if (unfinished_) CreateNode(*unfinished_, 1);

    const int start = position_;
    const int end = std::min(start + limits_.N7, history_size_);
    Parent string{.root = history_[position_++]};
    // Each round goes one level down the tree, taking the longest child that fits before `end`.
    while (const u16 node = SearchForMatchingNode(string, end - position_)) {
        string.node = node;
        position_ += nodes_[node].length;
    }

    int extension = 0;
    if (string.node == no_node) {
        SetOrdinal(string.root);
    } else {
        SetCodeword(string.node);
        send_octets(out);
        const Node& node = nodes_[string.node];
        // Example: in "abcabcd" the second "ab" matches node 4, whose stretch ends at position 1.
        // Position 2 holds "c", as does position 5, but 3 and 6 differ, so the extension is 1.
        extension = matching_length(node.position + node.length, end - position_);
    }

    unfinished_.reset();
    if (extension > 0) {
        SetStringExtensionLength(extension);
        CreateNode(string, extension);
        position_ += extension;
    } else if (position_ - start < limits_.N7) {
        unfinished_ = string;
    }
    send_octets(out);
}

// The longest of the children that the next characters match from end to end.
u16 V44Encoder::SearchForMatchingNode(Parent parent, int limit) const {
    u16 best = no_node;
    int best_length = 0;
    u16 child = parent.node == no_node ? roots_[parent.root] : nodes_[parent.node].first_child;
    for (; child != no_node; child = nodes_[child].next_sibling) {
        const Node& node = nodes_[child];
        // Only whole stretches count, as a codeword cannot name part of one.
        if (node.length <= best_length || node.length > limit) continue;
        if (matching_length(node.position, node.length) < node.length) continue;
        best = child;
        best_length = node.length;
    }
    return best;
}

int V44Encoder::matching_length(int position, int limit) const {
    int length = 0;
    while (length < limit && history_[position + length] == history_[position_ + length]) ++length;
    return length;
}

// The new node spans the next characters to be encoded.
void V44Encoder::CreateNode(Parent parent, int length) {
    // The decoder stops adding at the same count.
    if (next_codeword_ == limits_.N2) return;
    u16& first = parent.node == no_node ? roots_[parent.root] : nodes_[parent.node].first_child;
    nodes_[next_codeword_] = {
        .position = static_cast<u16>(position_), .next_sibling = first, .length = static_cast<u8>(length)};
    // The new node becomes the head of the list; the old head was saved as its sibling above.
    first = next_codeword_++;
}

bool V44Encoder::IsEncoderBufferFull() const { return position_ == limits_.N8 || next_codeword_ == limits_.N2; }

// Each full dictionary is judged by what it made of its history, and then started afresh.
void V44Encoder::UpdateCompressionMode(CoderOutput& out) {
    // Characters less octets, taken before a re-initialisation zeroes both. 300 characters that
    // cost 450 octets give -150, which stops compression.
    const int gain = position_ - compressed_octets_;
    if (!compressing_ && gain > gain_to_start_compressing) {
        // What is not yet encoded has gone out already, as plain octets.
        ReinitializeEncoder();
        // These leftover bits were only being counted and must not reach the line.
        bits_.clear();
        escape_.send(EscapeCharacter::Command::enter_compressed_mode, out);
        compressing_ = true;
        return;
    }

    IssueReinitializationCommand(out);
    if (compressing_ && gain < -loss_to_stop_compressing) {
        while (position_ < history_size_) encode_string(out);
        SetCodeword(v44::enter_transparent_mode);
        bits_.pad_to_octet();
        send_octets(out);
        ReinitializeEncoder();
        // Only now, because send_octets discards octets once this is false.
        compressing_ = false;
    }
}

void V44Encoder::IssueReinitializationCommand(CoderOutput& out) {
    // Sent at the current codeword size, before the sizes go back to their first values.
    SetCodeword(v44::reinit);
    send_octets(out);
    const auto rest = std::span(history_).subspan(position_, history_size_ - position_);
    ReinitializeEncoder();
    // Copying within the same array is sound because the write index never passes the read index.
    for (u8 character : rest) history_[history_size_++] = character;
}

void V44Encoder::SetOrdinal(u8 character) {
    // Characters from 128 need the eighth bit. The step-up also clears extendable_, so the ordinal
    // after it has a one-bit prefix, as the decoder expects.
    if (character >= 1 << ordinal_size_) {
        SetCodeword(v44::step_up);
        ++ordinal_size_;
    }
    bits_.push(0, std::exchange(extendable_, false) ? 2 : 1);
    bits_.push(character, ordinal_size_);
}

void V44Encoder::SetCodeword(u16 codeword) {
    const auto put = [this](u16 value) { bits_.push(value << 1 | 1u, 1 + codeword_size_); };
    // At 6 bits, codeword 70 sends a step-up in 6 bits and then 70 in 7, each behind its flag bit.
    for (; codeword >= 1 << codeword_size_; ++codeword_size_) put(v44::step_up);
    put(codeword);
    extendable_ = codeword >= v44::first_codeword;
}

void V44Encoder::SetStringExtensionLength(int length) {
    extendable_ = false;
    bits_.push(0b10, 2);
    bits_.push(length == 1, 1);
    if (length == 1) return;

    const bool is_short = length < v44::first_medium_extension;
    bits_.push(is_short ? length - 1 : 0, 2);
    if (is_short) return;

    const bool is_long = length >= v44::first_long_extension;
    bits_.push(is_long, 1);
    if (is_long) {
        // The length fits because a codeword's string has at least two characters: with N7 = 46
        // the extension is at most 44, which is 13 + 31, the most that 5 bits hold.
        bits_.push(length - v44::first_long_extension, v44::long_extension_size(limits_.N7));
    } else {
        bits_.push(length - v44::first_medium_extension, 3);
    }
}

// In transparent mode the codes are only counted.
void V44Encoder::send_octets(CoderOutput& out) {
    // Bits short of an octet stay for the next code.
    for (; bits_.size() >= 8; ++compressed_octets_) {
        const u8 octet = static_cast<u8>(bits_.pop(8));
        if (compressing_) out.push(octet);
    }
}

}  // namespace k41::controller
