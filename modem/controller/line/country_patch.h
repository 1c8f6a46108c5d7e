// The field dictionary through which a patch record addresses the country record.
//
// An id has four bytes, most significant first: section, field, element and sub-element, each counted from 1. A zero
// names the whole. The dictionary is generated from the shape of the record.
#pragma once

#include <algorithm>
#include <array>
#include <span>

#include "modem/controller/line/country_record.h"

namespace k41::controller {

struct CountryPatchEntry {
    u32 id = 0;
    u16 offset = 0;
    u16 length = 0;
};

namespace record_shape {

struct Shape;

struct Run {
    const Shape* shape = nullptr;
    int count = 0;
};

// Either a plain field of `size` bytes, or runs of smaller shapes.
struct Shape {
    u16 size = 0;
    std::array<Run, 5> runs{};
    int aliases = 0;  // parts that each name the whole field
};

// clang-format off
inline constexpr Shape byte{1}, word{2}, relay{4}, codec_words{.size = 4, .aliases = 2};
inline constexpr Shape three_words  {.runs = {{{&word, 3}}}};
inline constexpr Shape filter       {.runs = {{{&word, 16}}}};
inline constexpr Shape tone_segment {.runs = {{{&byte, 1}, {&word, 2}}}};
inline constexpr Shape tone         {.runs = {{{&byte, 4}, {&word, 6}, {&tone_segment, 14}}}};
inline constexpr Shape daa_row      {.runs = {{{&byte, 1}, {&codec_words, 1}, {&three_words, 1}, {&word, 7}, {&relay, 8}}}};
inline constexpr Shape register_rule{.runs = {{{&byte, 6}}}};
inline constexpr Shape ring_segment {.runs = {{{&byte, 1}, {&word, 4}}}};
inline constexpr Shape ring         {.runs = {{{&word, 2}, {&ring_segment, 14}}}};

inline constexpr Shape sections[] = {
    {.runs = {{{&byte, 10}}}},                      //  1 flags
    {.runs = {{{&word, 3}}}},                       //  2 times
    {.runs = {{{&byte, 2}}}},                       //  3 voice DTMF levels
    {.runs = {{{&word, 1}, {&filter, 2}}}},            //  4 filters
    {.runs = {{{&word, 1}, {&tone, 8}}}},              //  5 tones
    {.runs = {{{&word, 1}, {&daa_row, 3}}}},           //  6 DAA rows
    {.runs = {{{&word, 35}, {&byte, 3}}}},          //  7 blacklist rules
    {.runs = {{{&word, 1}, {&register_rule, 15}}}},    //  8 S-register rules
    {.runs = {{{&word, 1}, {&ring, 3}}}},              //  9 rings
    {.runs = {{{&word, 4}}}},                       // 10 alert timing
    {.runs = {{{&word, 5}}}},                       // 11 alert signal
    {.runs = {{{&word, 1}, {&byte, 2}, {&word, 1}}}},     // 12 hook flash
};
// clang-format on

struct Dictionary {
    std::array<CountryPatchEntry, 1091> entries{};
    std::size_t count = 0;
    u16 offset = offsetof(CountryRecord, flags);

    // `step` is what numbering this shape's parts adds to the id.
    constexpr void add(const Shape& shape, u32 id, u32 step) {
        CountryPatchEntry& whole = entries[count++];
        whole = {id, offset};
        for (int alias = 0; alias < shape.aliases; ++alias) entries[count++] = {id += step, offset, shape.size};
        offset += shape.size;
        for (const Run& run : shape.runs)
            for (int i = 0; i < run.count; ++i) add(*run.shape, id += step, step >> 8);
        whole.length = offset - whole.offset;
    }
};

inline constexpr Dictionary dictionary = [] {
    Dictionary made;
    for (u32 section = 0; section < std::size(sections); ++section)
        made.add(sections[section], (section + 1) << 24, 1 << 16);
    return made;
}();
static_assert(dictionary.count == dictionary.entries.size() && dictionary.offset == offsetof(CountryRecord, trailer));

}  // namespace record_shape

// In ascending order of id.
inline constexpr std::span<const CountryPatchEntry> wwh_patch_table = record_shape::dictionary.entries;

constexpr u32 patch_id(u8 section, u8 field = 0, u8 element = 0, u8 sub_element = 0) {
    return u32{section} << 24 | field << 16 | element << 8 | sub_element;
}

// The length is 0 when there is no such field.
constexpr CountryPatchEntry find_patch_entry(u32 id) {
    const auto found = std::ranges::lower_bound(wwh_patch_table, id, {}, &CountryPatchEntry::id);
    return found != wwh_patch_table.end() && found->id == id ? *found : CountryPatchEntry{};
}

// Byte 0 is CountryRecord::patch_record, byte 1 the base, bytes 2 and 3 the length of the blocks that follow.
inline constexpr std::size_t patch_header_size = 4;

}  // namespace k41::controller
