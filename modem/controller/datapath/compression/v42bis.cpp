/*
 * Replaces strings by codewords from a dictionary that both ends build alike from the data itself.
 * The encoder matches characters in both modes, compares the cost of codewords with that of plain
 * octets, and switches mode when the gain or loss is large enough. The decoder repeats each
 * dictionary step, and a false result from it means that the input cannot be decoded. Dictionary
 * entries live in a store that `V42bis` holds and shares out between the directions.
 */
#include "modem/controller/datapath/compression/v42bis.h"

#include <bit>
#include <utility>

namespace k41::controller {
namespace {

using Command = EscapeCharacter::Command;

enum ControlCodeword : u16 { enter_transparent_mode = 0, flush = 1, step_up = 2 };

// Codewords 0 to 2 are controls, 3 to 258 the single characters, and strings start at 259. The
// character 65 thus has codeword 68.
constexpr u16 first_character = 3;
constexpr u16 first_string = first_character + 256;
constexpr int first_codeword_size = 9;

// Compression is tried eagerly and given up reluctantly; either change must gain what it costs to announce.
constexpr int transparent_test_period = 64;
constexpr int compressed_test_period = 250;
constexpr int mode_change_bits = 16;

}  // namespace

void V42bisDictionary::dict_init(const V42bisParameters& parameters, std::span<Entry> store) {
    N2_ = std::clamp<u16>(parameters.P1, v42bis_min_codewords, static_cast<u16>(store.size()));
    N7_ = std::clamp(parameters.P2, v42bis_min_string, v42bis_max_string);
    // The width of the highest codeword, N2_ - 1: 9 bits for 512 entries, 11 for 2048.
    N1_ = static_cast<u8>(std::bit_width(N2_ - 1u));
    entries_ = store.first(N2_);
    std::ranges::fill(entries_, Entry{});
    for (int character = 0; character < 256; ++character) {
        entries_[first_character + character].symbol = static_cast<u8>(character);
    }
    C1_ = first_string;
    last_added_ = string_ = no_string;
    match_ended_ = false;
}

// Returns the codeword of the match that this character ends, or `no_string` while the match still
// grows or has already been ended by `end_match`.
u16 V42bisDictionary::match(u8 character) {
    u16 matched = no_string;
    if (string_ != no_string && !match_ended_) {
        const u16 longer = find(string_, character);
        // The newest entry is barred, because the decoder adds it only when it receives the
        // codeword after the one just finished.
        if (longer != no_string && longer != last_added_) {
            string_ = longer;
            ++string_length_;
            return no_string;
        }
        matched = string_;
    }
    // Must come before `string_` is replaced, since the new entry is the old string plus this
    // character.
    add_string(character);
    string_ = first_character + character;
    string_length_ = 1;
    match_ended_ = false;
    return matched;
}

// Gives the open string's codeword once. The string itself is kept, as the next character still
// extends it into a new entry.
u16 V42bisDictionary::end_match() { return std::exchange(match_ended_, true) ? no_string : string_; }

std::span<const u8> V42bisDictionary::expand(u16 codeword, std::span<u8, v42bis_max_string> room) {
    if (!in_use(codeword)) return {};
    u8 length = 0;
    // The chain runs from the last character back to the first, so `room` is filled from its end.
    // The result points into `room`.
    for (u16 entry = codeword; entry != no_string; entry = entries_[entry].parent) {
        if (length == N7_) return {};
        room[room.size() - ++length] = entries_[entry].symbol;
    }
    const std::span<const u8> text = room.last(length);

    // The encoder made this addition before it chose the codeword, so it cannot have meant the entry that it frees.
    add_string(text.front());
    if (!in_use(codeword)) return {};
    string_ = codeword;
    string_length_ = length;
    match_ended_ = true;
    return text;
}

bool V42bisDictionary::in_use(u16 codeword) const {
    // Single characters have no parent but are in use from the start; for a string, having no
    // parent marks an empty entry.
    return codeword < first_string || (codeword < N2_ && entries_[codeword].parent != no_string);
}

u16 V42bisDictionary::find(u16 parent, u8 symbol) const {
    u16 child = entries_[parent].first_child;
    while (child != no_string && entries_[child].symbol != symbol) child = entries_[child].next_sibling;
    return child;
}

void V42bisDictionary::add_string(u8 symbol) {
    // Cleared first, so that when nothing is added no entry stays barred from matching.
    last_added_ = no_string;
    if (string_ == no_string || string_length_ >= N7_ || find(string_, symbol) != no_string) return;
    // The entry at C1_ is already empty, as `recover_entry` has seen to it. Linking it under
    // `string_` before the next recovery also keeps `string_` from being taken as a leaf.
    entries_[C1_] = {.parent = string_, .next_sibling = entries_[string_].first_child, .symbol = symbol};
    entries_[string_].first_child = last_added_ = C1_;
    recover_entry();
}

// The next leaf is emptied at once, not when it is needed (6.5). There always is one: no string is as long as the
// smallest dictionary has entries.
void V42bisDictionary::recover_entry() {
    do {
        // Wraps to the first string, so single characters are not recycled. With 512 entries, 259
        // follows 511.
        if (++C1_ == N2_) C1_ = first_string;
    } while (entries_[C1_].first_child != no_string);

    Entry& leaf = entries_[C1_];
    if (leaf.parent == no_string) return;
    // Follows the links to the one that names this leaf, be it the parent's or a sibling's, so
    // that one assignment takes it out of the list.
    u16* link = &entries_[leaf.parent].first_child;
    while (*link != C1_) link = &entries_[*link].next_sibling;
    *link = leaf.next_sibling;
    leaf = {};
}

void V42bisEncoder::BTInitEn(const V42bisParameters& parameters, std::span<V42bisDictionary::Entry> store) {
    dictionary_.dict_init(parameters, store);
    bits_.clear();
    escape_ = {};
    C2_ = first_codeword_size;
    compressing_ = flush_due_ = false;
    tested_characters_ = tested_bits_ = 0;
}

void V42bisEncoder::BTEncode(u8 character, CoderOutput& out) {
    if (++tested_characters_ > (compressing_ ? compressed_test_period : transparent_test_period)) {
        test_compressibility(out);
    }

    const u16 codeword = dictionary_.match(character);
    // Counted in transparent mode too, as an estimate of what compression would have cost.
    if (codeword != V42bisDictionary::no_string) tested_bits_ += C2_;
    if (compressing_) {
        send_codeword(codeword, out);
        // The escape character moves on in compressed mode as well; the decoder does the same with
        // the text it expands.
        escape_.pass(character);
    } else {
        escape_.send_data(character, out);
    }
    flush_due_ = compressing_;
}

void V42bisEncoder::BTFlush(CoderOutput& out) {
    if (!std::exchange(flush_due_, false)) return;
    // The match is closed early here, so `match` will not return its codeword to be counted.
    tested_bits_ += C2_;
    send_and_align(flush, out);
}

void V42bisEncoder::send_codeword(u16 codeword, CoderOutput& out) {
    if (codeword == V42bisDictionary::no_string) return;
    while (codeword >= 1 << C2_) bits_.push(step_up, C2_++);
    // Codeword 600 at 9 bits is preceded by one step up, sent in 9 bits, and then goes in 10. The
    // size falls back only on initialisation.
    bits_.push(codeword, C2_);
    send_octets(bits_, out);
}

void V42bisEncoder::send_and_align(u16 control, CoderOutput& out) {
    send_codeword(dictionary_.end_match(), out);
    bits_.push(control, C2_);
    bits_.pad_to_octet();
    send_octets(bits_, out);
}

void V42bisEncoder::test_compressibility(CoderOutput& out) {
    // Positive if codewords are shorter. At the first test 65 characters make 520 bits; 50
    // codewords of 9 bits make 450, and the gain of 70 turns compression on.
    const int gain = 8 * tested_characters_ - tested_bits_;
    if (!compressing_ && gain > mode_change_bits) {
        // The characters of the open match have already gone out as plain octets, so its codeword
        // is dropped.
        dictionary_.end_match();
        escape_.send(Command::enter_compressed_mode, out);
        compressing_ = true;
    } else if (compressing_ && gain < -mode_change_bits) {
        send_and_align(enter_transparent_mode, out);
        compressing_ = false;
    }
    tested_characters_ = tested_bits_ = 0;
}

void V42bisDecoder::BTInitDe(const V42bisParameters& parameters, std::span<V42bisDictionary::Entry> store) {
    parameters_ = parameters;
    dictionary_.dict_init(parameters, store);
    bits_.clear();
    escape_ = {};
    C2_ = first_codeword_size;
    compressing_ = escaped_ = false;
}

bool V42bisDecoder::BTDecode(u8 octet, CoderOutput& out) {
    if (compressing_) {
        bits_.push(octet, 8);
        // A codeword has at least 9 bits, so one octet can complete no more than one.
        return bits_.size() < C2_ || decode_codeword(static_cast<u16>(bits_.pop(C2_)), out);
    }
    if (std::exchange(escaped_, false)) return decode_command(Command{octet}, out);
    escaped_ = octet == escape_.value();
    if (!escaped_) pass_character(octet, out);
    return true;
}

bool V42bisDecoder::decode_command(Command command, CoderOutput& out) {
    switch (command) {
    case Command::enter_compressed_mode:
        // Mirrors the encoder, which ends its match when it announces this mode.
        dictionary_.end_match();
        compressing_ = true;
        return true;
    // The escape character was itself data; passing it on also moves the escape value, as in the
    // encoder.
    case Command::escape_in_data: pass_character(escape_.value(), out); return true;
    case Command::reset: BTInitDe(parameters_, dictionary_.store()); return true;
    }
    return false;
}

bool V42bisDecoder::decode_codeword(u16 codeword, CoderOutput& out) {
    switch (codeword) {
    case enter_transparent_mode: compressing_ = false; [[fallthrough]];
    // The encoder has padded to an octet after either control, so the rest of this octet carries
    // nothing.
    case flush: bits_.drop_partial_octet(); return true;
    case step_up: return ++C2_ <= dictionary_.largest_codeword_size();
    }

    std::array<u8, v42bis_max_string> room;
    const std::span<const u8> text = dictionary_.expand(codeword, room);
    for (u8 character : text) escape_.pass(character);
    out.write(text);
    // Empty text means a codeword that is not in use, or a string longer than agreed.
    return !text.empty();
}

// The encoder goes on matching in transparent mode, so the decoder must too.
void V42bisDecoder::pass_character(u8 character, CoderOutput& out) {
    // The codeword returned is of no use here; the call is made for the entries it adds.
    dictionary_.match(character);
    escape_.pass(character);
    out.push(character);
}

// The decoder's dictionary follows the encoder's when both are in use.
bool V42bis::BTInit(const V42bisParameters& parameters) {
    // Tested before either direction is touched, so a refusal leaves both as they were.
    if (!v42bis_dictionaries_fit(parameters)) return false;
    restart_encoder(parameters);
    restart_decoder(parameters);
    return true;
}

// A dictionary for one direction alone has the whole store; two share it, the decoder's after the encoder's.
void V42bis::restart_encoder(const V42bisParameters& parameters) {
    if (parameters.P0 & compress_transmit) encoder.BTInitEn(parameters, store_);
}

void V42bis::restart_decoder(const V42bisParameters& parameters) {
    // With both directions on and P1 at 2048, the encoder has entries 0 to 2047 and the decoder
    // starts at 2048.
    const std::size_t base = parameters.P0 == compress_both ? parameters.P1 : 0;
    if (parameters.P0 & compress_receive) decoder.BTInitDe(parameters, std::span(store_).subspan(base));
}

}  // namespace k41::controller
