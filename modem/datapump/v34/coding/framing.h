// Framing (clause 8 of V.34): what a symbol rate and a data rate make of a superframe, and which bits go where in a
// mapping frame. The encoder and the decoder both work from this one description.
//
// A superframe is 280 ms: J data frames, of P mapping frames, of four 4D symbols.
#pragma once

#include <array>

#include "modem/datapump/v34/arithmetic.h"
#include "modem/datapump/v34/coding/shell_mapper.h"
#include "modem/datapump/v34/symbol_rate.h"

namespace k41::pump {

constexpr int mapping_frame_pairs = mapping_frame_symbols / 2;
constexpr int aux_bits_per_superframe = 56;  // 200 bit/s

// h1, h2 and h3, Q14.
using PrecoderTaps = std::array<PackedCplx16, 3>;

// One direction of a link.
struct V34CodecParams {
    // What the two modems have agreed.
    int symbol_rate;  // SymbolRateIndex
    int rate;
    int trellis_states;
    bool expanded;  // the constellation: shaping
    bool nonlinear;
    bool aux_channel;
    u16 extension;  // mcc_option
    PrecoderTaps precoder;

    // What _vcpSetConnectionParam derives from that, under the Recommendation's names.
    int J, P;
    int b;    // bits in a high mapping frame; a low one has one fewer
    int K;    // of those, the shell bits
    int q;    // uncoded bits of each symbol
    u16 SWP;  // the high frames of a data frame, first frame highest
    u16 AMP;  // likewise the frames that carry an auxiliary bit
    ShellTables shell;
};

// The rate must be one that the symbol rate carries.
void _vcpSetConnectionParam(V34CodecParams& params);

// Large constellations precode modulo 4, small ones modulo 2 (9.6.2).
constexpr bool coarse_precoding(const V34CodecParams& params) { return params.b >= 56; }

struct SuperframePosition {
    int data_frame;
    int mapping_frame;
    int sync_lag = 0;  // data frames by which the sync pattern runs behind the count

    constexpr bool at_start() const { return data_frame == 0 && mapping_frame == 0; }
    constexpr void advance(const V34CodecParams& params) {
        if (++mapping_frame < params.P) return;
        mapping_frame = 0;
        data_frame = (data_frame + 1) % params.J;
    }
};

// B1 is sent as the last data frame of a superframe.
constexpr SuperframePosition start_of_b1(const V34CodecParams& params) { return {params.J - 1, 0}; }

// After the training of a change of rate on the auxiliary channel, data starts a superframe afresh, while its first
// data frame still carries the sync bits of a superframe's last, as B1 did; the pattern stays a frame behind.
constexpr SuperframePosition after_training(const V34CodecParams& params) { return {0, 0, params.J - 1}; }

// 1 where the trellis code's output is inverted to mark the superframe (9.6.3); `pair` counts the frame's 4D symbols.
int superframe_sync_bit(const V34CodecParams& params, SuperframePosition at, int pair);

struct MappingFrame {
    u32 shell_index;                          // R0
    std::array<u8, mapping_frame_pairs> I;    // I1 in bit 0; above it the step of the quadrant
    std::array<u8, mapping_frame_symbols> Q;  // the point within its ring
};

// The widths of a frame's fields.
struct MappingFrameShape {
    int shell_bits;
    std::array<int, mapping_frame_pairs> I_bits;
    int aux_bits;  // 0 or 1: the lowest of the first I bits
};
MappingFrameShape shape_of_frame(const V34CodecParams& params, int mapping_frame);

// Cuts one mapping frame from the scrambled stream. `primary(n)` yields its next n bits, `aux()` the auxiliary
// channel's next bit.
template <class Primary, class Aux>
MappingFrame Parser(const V34CodecParams& params, int mapping_frame, Primary primary, Aux aux) {
    const MappingFrameShape shape = shape_of_frame(params, mapping_frame);
    MappingFrame frame{};
    frame.shell_index = primary(shape.shell_bits);
    for (int j = 0; j < mapping_frame_pairs; ++j) {
        const int borrowed = j == 0 ? shape.aux_bits : 0;
        frame.I[j] = static_cast<u8>((borrowed ? aux() : 0) | primary(shape.I_bits[j] - borrowed) << borrowed);
        frame.Q[2 * j] = static_cast<u8>(primary(params.q));
        frame.Q[2 * j + 1] = static_cast<u8>(primary(params.q));
    }
    return frame;
}

// The inverse of Parser: `primary(bits, n)` and `aux(bit)` take the fields in the same order.
template <class Primary, class Aux>
void _vcpDeparser(const V34CodecParams& params, int mapping_frame, const MappingFrame& frame, Primary primary,
                  Aux aux) {
    const MappingFrameShape shape = shape_of_frame(params, mapping_frame);
    primary(frame.shell_index, shape.shell_bits);
    if (shape.aux_bits) aux(frame.I[0] & 1);
    for (int j = 0; j < mapping_frame_pairs; ++j) {
        const int borrowed = j == 0 ? shape.aux_bits : 0;
        primary(frame.I[j] >> borrowed, shape.I_bits[j] - borrowed);
        primary(frame.Q[2 * j], params.q);
        primary(frame.Q[2 * j + 1], params.q);
    }
}

}  // namespace k41::pump
