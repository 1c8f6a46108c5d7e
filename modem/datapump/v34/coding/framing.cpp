#include "modem/datapump/v34/coding/framing.h"

namespace k41::pump {
namespace {

constexpr int superframe_ms = 280;
constexpr int aux_bit_rate = 200;
constexpr int coded_bits = 12;  // three I bits in each 4D symbol

struct Superframe {
    int J, P;
};
constexpr PerSymbolRate<Superframe> superframes = {{{7, 12}, {8, 12}, {7, 14}, {7, 15}, {7, 16}, {8, 15}}};

// M by K, for the minimum and the expanded constellation (Table 10 of V.34).
// clang-format off
constexpr u8 MParam[2][32] = {
    {1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 6, 6, 7, 7, 8,  8,  9, 10, 11, 12, 13, 14, 15},
    {1, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18},
};
// clang-format on

// Marks `count` of a data frame's P mapping frames, as evenly as can be (8.2).
u16 spread(int count, int P) {
    u16 pattern = 0;
    for (int frame = 1; frame <= P; ++frame)
        pattern = static_cast<u16>(pattern << 1 | (frame * count / P - (frame - 1) * count / P));
    return pattern;
}

}  // namespace

void _vcpSetConnectionParam(V34CodecParams& params) {
    const auto [J, P] = superframes[params.symbol_rate];
    const int bit_rate = v34_rate_step * params.rate + (params.aux_channel ? aux_bit_rate : 0);
    const int N = bit_rate * superframe_ms / 1000 / J;

    params.J = J;
    params.P = P;
    params.b = (N + P - 1) / P;
    params.K = std::max(params.b - coded_bits, 0);
    for (params.q = 0; params.K >= 32; ++params.q) params.K -= mapping_frame_symbols;
    params.SWP = spread(N - (params.b - 1) * P, P);
    params.AMP = params.aux_channel ? spread(aux_bits_per_superframe / J, P) : 0;
    build_shell_tables(params.shell, MParam[params.expanded][params.K]);
}

int superframe_sync_bit(const V34CodecParams& params, SuperframePosition at, int pair) {
    const int index = mapping_frame_pairs * at.mapping_frame + pair;
    const int half_frame = 2 * params.P;
    if (index % half_frame != 0) return 0;
    const int pattern = params.J == 8 ? 0b01'11'01'11'11'11'10'10 : 0b01'11'01'11'11'11'10;
    const int data_frame = (at.data_frame + at.sync_lag) % params.J;
    return pattern >> (2 * (params.J - data_frame) - 1 - index / half_frame) & 1;
}

MappingFrameShape shape_of_frame(const V34CodecParams& params, int mapping_frame) {
    const auto marked = [&](u16 pattern) { return pattern >> (params.P - 1 - mapping_frame) & 1; };
    const int bits = params.b - 1 + marked(params.SWP);

    MappingFrameShape shape = {
        std::max(bits - coded_bits - mapping_frame_symbols * params.q, 0), {}, marked(params.AMP)};
    // A frame of fewer than twelve bits has only two in its last 4D symbols.
    for (int j = 0; j < mapping_frame_pairs; ++j) shape.I_bits[j] = bits > 2 * mapping_frame_pairs + j ? 3 : 2;
    return shape;
}

}  // namespace k41::pump
