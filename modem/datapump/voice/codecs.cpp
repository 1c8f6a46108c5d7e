#include "modem/datapump/voice/codecs.h"

#include <algorithm>
#include <array>

#include "modem/common/bytes.h"
#include "modem/common/fixed_point.h"
#include "modem/veks/veks.h"

namespace k41::pump {
namespace {

// The step sizes of IMA ADPCM: each about a tenth above the last.
constexpr i16 step_sizes[] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767,
};
static_assert(std::size(step_sizes) == 89);

// A code is a sign and a magnitude, whose bits stand for the step, half of it, and so on.
template <int... IndexChanges>
struct Adpcm {
    static constexpr std::array index_changes{IndexChanges...};
    static constexpr u8 sign = index_changes.size();

    static i16 decode(VoiceCodecState& state, u8 code) {
        int step = step_sizes[state.step_index], difference = 0;
        for (u8 bit = sign >> 1; bit != 0; bit >>= 1, step >>= 1)
            if (code & bit) difference += step;
        difference += step;  // the middle of the interval
        state.predicted = sat16(state.predicted + (code & sign ? -difference : difference));
        state.step_index = std::clamp<int>(state.step_index + index_changes[code % sign], 0, std::size(step_sizes) - 1);
        return state.predicted;
    }

    static u8 encode(VoiceCodecState& state, i16 sample) {
        int step = step_sizes[state.step_index], rest = std::abs(sample - state.predicted);
        u8 code = sample < state.predicted ? sign : 0;
        for (u8 bit = sign >> 1; bit != 0; bit >>= 1, step >>= 1) {
            if (rest < step) continue;
            code |= bit;
            rest -= step;
        }
        decode(state, code);
        return code;
    }
};

using Adpcm3 = Adpcm<-1, -1, 3, 7>;
using Adpcm4 = Adpcm<-1, -1, -1, -1, 2, 4, 6, 8>;

struct OffsetBinary {
    static u8 encode(VoiceCodecState&, i16 sample) { return high_byte(sample + 32768); }
    static i16 decode(VoiceCodecState&, u8 code) { return wrap16((code << 8) - 32768); }
};

template <class Law>
constexpr VoiceCodec sample_by_sample{
    1,
    [](VoiceCodecState& state, std::span<const i16> samples, u8* codes) {
        for (i16 sample : samples) *codes++ = Law::encode(state, sample);
    },
    [](VoiceCodecState& state, const u8* codes, std::span<i16> samples) {
        for (i16& sample : samples) sample = Law::decode(state, *codes++);
    },
};

template <auto compress, auto expand>
constexpr VoiceCodec companded{
    1,
    [](VoiceCodecState&, std::span<const i16> samples, u8* codes) { compress(samples.data(), codes, samples.size()); },
    [](VoiceCodecState&, const u8* codes, std::span<i16> samples) { expand(codes, samples.data(), samples.size()); },
};

constexpr VoiceCodec linear16{
    2,
    [](VoiceCodecState&, std::span<const i16> samples, u8* codes) {
        for (std::size_t i = 0; i < samples.size(); ++i) store_le16(codes + 2 * i, samples[i]);
    },
    [](VoiceCodecState&, const u8* codes, std::span<i16> samples) {
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = wrap16(load_le16(codes + 2 * i));
    },
};

}  // namespace

VoiceCodec vceCodecInit(VoiceCodecType type) {
    switch (type) {
    case VoiceCodecType::cl1:
    case VoiceCodecType::cl1_spare:
    case VoiceCodecType::alaw: return companded<veksLinToALaw_16s8u, veksALawToLin_8u16s>;
    case VoiceCodecType::ulaw: return companded<veksLinToMuLaw_16s8u, veksMuLawToLin_8u16s>;
    case VoiceCodecType::linear8: return sample_by_sample<OffsetBinary>;
    case VoiceCodecType::adpcm3: return sample_by_sample<Adpcm3>;
    case VoiceCodecType::adpcm4: return sample_by_sample<Adpcm4>;
    default: return linear16;
    }
}

}  // namespace k41::pump
