// The levels that a G.711 codec can produce, numbered by magnitude from 0 to 127: the Ucodes of ITU-T V.90 Table 1.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <span>

#include "modem/common/types.h"

namespace k41::pump {

// The downstream has a data frame of six symbols. The network may treat each position, or slot, differently.
constexpr int frame_slots = 6;
template <class T>
using PerSlot = std::array<T, frame_slots>;

constexpr int ucode_count = 128;
using LevelTable = std::array<i16, ucode_count>;

enum class CodecLaw : i32 { mu, a };

constexpr LevelTable make_level_table(auto level_of) {
    LevelTable table{};
    for (int ucode = 0; ucode < ucode_count; ++ucode) table[ucode] = static_cast<i16>(level_of(ucode));
    return table;
}

constexpr int mu_law_bias = 132;

inline constexpr LevelTable u_LawTbl =
    make_level_table([](int u) { return ((8 * (u % 16) + mu_law_bias) << u / 16) - mu_law_bias; });
inline constexpr LevelTable A_LawTbl =
    make_level_table([](int u) { return u < 16 ? 16 * u + 8 : (8 * (u % 16) + 132) << u / 16; });

// What a decoder delivers when it knows that the lowest bit was robbed: the middle of each pair of levels.
constexpr LevelTable half_steps(const LevelTable& levels) {
    return make_level_table([&](int u) { return (levels[u & ~1] + levels[u | 1]) / 2; });
}
inline constexpr LevelTable betaCodec_u_Law = half_steps(u_LawTbl);
inline constexpr LevelTable betaCodec_A_Law = half_steps(A_LawTbl);

constexpr const LevelTable& pcm_Law(CodecLaw law) { return law == CodecLaw::mu ? u_LawTbl : A_LawTbl; }
constexpr const LevelTable& half_step_levels(CodecLaw law) {
    return law == CodecLaw::mu ? betaCodec_u_Law : betaCodec_A_Law;
}

// The Ucode that the codec gives a magnitude; the outermost for one beyond its range.
constexpr int ucode_of(CodecLaw law, int magnitude) {
    const unsigned biased = static_cast<unsigned>(std::max(magnitude, 0) + (law == CodecLaw::mu ? mu_law_bias : 0));
    const int shift = std::max(static_cast<int>(std::bit_width(biased)) - 5, law == CodecLaw::mu ? 3 : 4);
    return std::min(static_cast<int>(biased >> shift) + 16 * shift - 64, ucode_count - 1);
}

// The index of the entry nearest to `value` in a sorted table; the earlier one from half way between two.
template <class Table>
constexpr int nearest_index(const Table& table, int value) {
    const auto distance = [value](int entry) { return entry > value ? entry - value : value - entry; };
    return static_cast<int>(std::ranges::min_element(table, {}, distance) - std::ranges::begin(table));
}

// The Ucode in which the digital modem trains (UINFO, which phase 2 asks for).
constexpr int training_ucode = 78;

// What the network does to a slot.
enum class SlotType : u8 {
    clean,
    robbed,            // the lowest bit is overwritten
    robbed_half_step,  // and the decoder delivers the middle of the pair
    excluded,          // robbed in every other frame only
};

// Two bits for each slot, as the link report and the quick-connect profile store them.
struct SlotTypes {
    u16 mask = 0;

    constexpr SlotType operator[](int slot) const { return static_cast<SlotType>(mask >> 2 * slot & 3); }
    constexpr void set(int slot, SlotType type) {
        mask = static_cast<u16>((mask & ~(3 << 2 * slot)) | static_cast<int>(type) << 2 * slot);
    }
    constexpr bool clean(int slot) const { return (*this)[slot] == SlotType::clean; }
    // Its levels lie between the codec's own, so decisions in it are not to be learned from.
    constexpr bool off_grid(int slot) const { return (*this)[slot] >= SlotType::robbed_half_step; }

    constexpr int clean_count() const {
        int count = 0;
        for (int slot = 0; slot < frame_slots; ++slot) count += clean(slot);
        return count;
    }
    // There must be one.
    constexpr int first_clean() const {
        int slot = 0;
        while (!clean(slot)) ++slot;
        return slot;
    }
};

// A set of Ucodes, as CP carries it.
struct UcodeMask {
    std::array<u16, ucode_count / 16> words{};

    constexpr bool has(int ucode) const { return words[ucode / 16] >> ucode % 16 & 1; }
    constexpr void add(int ucode) { words[ucode / 16] |= static_cast<u16>(1 << ucode % 16); }
    constexpr void remove(int ucode) { words[ucode / 16] &= static_cast<u16>(~(1 << ucode % 16)); }
    bool operator==(const UcodeMask&) const = default;
};

}  // namespace k41::pump
