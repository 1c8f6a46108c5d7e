// V.44 compression. Both ends keep the characters since the last re-initialisation as a history; a codeword names a
// string in it, and a string extension says how much further the data goes on as it did there.
#pragma once

#include <array>
#include <optional>

#include "modem/controller/datapath/compression/coder.h"
#include "modem/controller/datapath/compression/v44_parameters.h"

namespace k41::controller {

// One direction's values, under the Recommendation's names.
struct V44NegotiatedParameters {
    u16 N2 = 0;  // codewords
    u8 N7 = 0;   // longest string
    u16 N8 = 0;  // history size
};

class V44Encoder {
public:
    void InitializeEncoder(const V44ParameterSet& negotiated);
    void EncodeV44(u8 character, CoderOutput& out);
    void FlushV44Encoder(CoderOutput& out);

private:
    static constexpr u16 no_node = 0;

    // The last stretch of a string whose beginning is the path from the root. A node's index is its codeword.
    struct Node {
        u16 position = 0;  // in the history
        u16 first_child = no_node;
        u16 next_sibling = no_node;
        u8 length = 0;
    };

    // Where the children of a string hang: a root's for an ordinal, a node's for a codeword.
    struct Parent {
        u16 node = no_node;
        u8 root = 0;
    };

    void ReinitializeEncoder();
    void encode_string(CoderOutput& out);
    void encode_rest(CoderOutput& out);
    u16 SearchForMatchingNode(Parent parent, int limit) const;
    int matching_length(int position, int limit) const;
    void CreateNode(Parent parent, int length);
    bool IsEncoderBufferFull() const;
    void UpdateCompressionMode(CoderOutput& out);
    void IssueReinitializationCommand(CoderOutput& out);

    void SetOrdinal(u8 character);
    void SetCodeword(u16 codeword);
    void SetStringExtensionLength(int length);
    void send_octets(CoderOutput& out);

    V44NegotiatedParameters limits_;
    std::array<u8, v44MaximumParams.P3T> history_{};
    std::array<Node, v44MaximumParams.P1T> nodes_{};
    std::array<u16, 256> roots_{};
    int history_size_ = 0;
    int position_ = 0;  // what lies between here and the history's end is not yet encoded
    u16 next_codeword_ = 0;
    std::optional<Parent> unfinished_;  // the last string, which the next character makes into a new one

    BitQueue bits_;
    EscapeCharacter escape_;
    int codeword_size_ = 0;
    int ordinal_size_ = 0;
    bool extendable_ = false;
    bool compressing_ = false;
    bool flush_due_ = false;
    int compressed_octets_ = 0;  // since the dictionary was last empty; counted in transparent mode too
};

class V44Decoder {
public:
    void InitializeDecoder(const V44ParameterSet& negotiated);

    // False: the stream is corrupt, and there is no way back into step.
    [[nodiscard]] bool DecodeV44(u8 octet, CoderOutput& out);

private:
    struct String {
        u16 last = 0;  // history position of the last character
        u8 length = 0;
    };
    enum class Step : u8 { decoded, needs_bits, corrupt };

    void ReinitializeDecoder();
    bool decode_transparent(u8 octet, CoderOutput& out);
    Step decode_code(CoderOutput& out);
    void decode_control(u16 codeword);
    bool decode_codeword(u16 codeword, CoderOutput& out);
    void decode_ordinal(u8 character, CoderOutput& out);
    bool decode_extension(int length, CoderOutput& out);
    void finish_previous_string();
    void InsertStringIntoCollection(int last, int length);
    bool copy(int position, int length, CoderOutput& out);
    void PutByte(u8 character, CoderOutput& out);

    V44NegotiatedParameters limits_;
    std::array<u8, v44MaximumParams.P3R> history_{};
    std::array<String, v44MaximumParams.P1R> strings_{};
    int history_size_ = 0;
    u16 next_codeword_ = 0;
    u16 last_codeword_ = 0;
    int unfinished_length_ = 0;  // of the last string, which the next character makes into a new one; or 0

    BitQueue bits_;
    EscapeCharacter escape_;
    int codeword_size_ = 0;
    int ordinal_size_ = 0;
    bool extendable_ = false;
    bool step_up_ = false;
    bool compressing_ = false;
    bool escaped_ = false;
};

}  // namespace k41::controller
