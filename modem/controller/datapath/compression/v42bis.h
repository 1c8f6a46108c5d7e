// V.42bis compression. Both ends grow the same dictionary of strings from the data; the encoder sends a codeword for
// each longest match, or plain octets for as long as that is shorter.
#pragma once

#include <array>

#include "modem/controller/datapath/compression/coder.h"
#include "modem/controller/datapath/link_types.h"

namespace k41::controller {

inline constexpr u16 v42bis_min_codewords = 512;
// Both directions' dictionaries share one store: each may have all of it, or half when both are in use.
inline constexpr u16 v42bis_dictionary_store = 4096;
inline constexpr u16 v42bis_max_codewords = v42bis_dictionary_store / 2;  // with both directions
inline constexpr u8 v42bis_min_string = 6;
inline constexpr u8 v42bis_max_string = 250;

// The dictionary, and the string being matched in it (V.42bis 6.3 to 6.5).
class V42bisDictionary {
public:
    static constexpr u16 no_string = 0;

    struct Entry {
        u16 parent = no_string;  // none in a single character, and in an empty entry
        u16 first_child = no_string;
        u16 next_sibling = no_string;
        u8 symbol = 0;
    };

    // The dictionary takes the first P1 entries of `store`, which stays the same at a reset.
    void dict_init(const V42bisParameters& parameters, std::span<Entry> store);
    std::span<Entry> store() const { return entries_; }

    int largest_codeword_size() const { return N1_; }

    // Takes the next character. When it ends a match, returns that match's codeword.
    u16 match(u8 character);

    // Cuts the match short, for a flush or a change of mode, and returns its codeword unless it was cut before. The
    // next character still extends it into a new entry.
    u16 end_match();

    // The decoder's side of `match`: the string of a codeword, built at the end of `room`. Empty if there is none.
    std::span<const u8> expand(u16 codeword, std::span<u8, v42bis_max_string> room);

private:
    bool in_use(u16 codeword) const;
    u16 find(u16 parent, u8 symbol) const;
    void add_string(u8 symbol);
    void recover_entry();

    std::span<Entry> entries_;
    u16 N2_ = 0;
    u8 N1_ = 0;
    u8 N7_ = 0;
    u16 C1_ = 0;          // the next empty entry
    u16 last_added_ = 0;  // the decoder learns of it one codeword late, so it may not be matched yet
    u16 string_ = no_string;
    u8 string_length_ = 0;
    bool match_ended_ = false;
};

class V42bisEncoder {
public:
    void BTInitEn(const V42bisParameters& parameters, std::span<V42bisDictionary::Entry> store);
    void BTEncode(u8 character, CoderOutput& out);
    void BTFlush(CoderOutput& out);

private:
    void send_codeword(u16 codeword, CoderOutput& out);
    void send_and_align(u16 control, CoderOutput& out);
    void test_compressibility(CoderOutput& out);

    V42bisDictionary dictionary_;
    BitQueue bits_;
    EscapeCharacter escape_;
    int C2_ = 0;  // codeword size
    bool compressing_ = false;
    bool flush_due_ = false;
    int tested_characters_ = 0;
    int tested_bits_ = 0;  // what those characters cost, or would cost, compressed
};

class V42bisDecoder {
public:
    void BTInitDe(const V42bisParameters& parameters, std::span<V42bisDictionary::Entry> store);

    // False: the stream is corrupt, and there is no way back into step.
    [[nodiscard]] bool BTDecode(u8 octet, CoderOutput& out);

private:
    bool decode_command(EscapeCharacter::Command command, CoderOutput& out);
    bool decode_codeword(u16 codeword, CoderOutput& out);
    void pass_character(u8 character, CoderOutput& out);

    V42bisDictionary dictionary_;
    V42bisParameters parameters_{0, 0, 0};
    BitQueue bits_;
    EscapeCharacter escape_;
    int C2_ = 0;
    bool compressing_ = false;
    bool escaped_ = false;
};

// One end's encoder and decoder, with the store that their dictionaries share.
class V42bis {
public:
    // False, and nothing changes, when the dictionaries would not fit in the store.
    [[nodiscard]] bool BTInit(const V42bisParameters& parameters);
    // Start one direction's dictionary again and leave the other's as it stands, with parameters that BTInit took.
    void restart_encoder(const V42bisParameters& parameters);
    void restart_decoder(const V42bisParameters& parameters);

    V42bisEncoder encoder;
    V42bisDecoder decoder;

private:
    std::array<V42bisDictionary::Entry, v42bis_dictionary_store> store_{};
};

constexpr bool v42bis_dictionaries_fit(const V42bisParameters& parameters) {
    return parameters.P1 <= (parameters.P0 == compress_both ? v42bis_max_codewords : v42bis_dictionary_store);
}

}  // namespace k41::controller
