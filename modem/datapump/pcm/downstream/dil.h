// The digital impairment learning sequence (ITU-T V.90 8.4.1). The analog modem designs it and describes it in Ja; the
// digital modem then sends each listed Ucode for a segment, mixed with reference symbols, so that the level that
// arrives can be measured for every Ucode in every slot.
#pragma once

#include <array>
#include <span>

#include "modem/datapump/pcm/law.h"

namespace k41::pump {

constexpr int dil_reference_ucode = 62;

struct DilDescriptor {
    using Pattern = std::array<u16, 8>;

    std::span<const u8> ucodes;  // one for each segment; empty asks for no DIL
    int pattern_length = 1;
    Pattern sign_pattern{};
    Pattern training_pattern{};          // 1: the segment's Ucode, 0: the reference
    std::array<u8, 8> segment_frames{};  // by chord, Ucode / 16
};

// A stored profile makes the DIL unnecessary.
DilDescriptor v9xDILdescriptorInit(bool stored_profile);

class DilCollector {
public:
    enum class Stage { settling, measuring, complete };

    void open(const DilDescriptor& descriptor, CodecLaw law);
    Stage stage() const { return stage_; }

    // Takes an equalised value and returns the decision: the value itself for a symbol that is being measured.
    i16 V90EqDilSlice(i16 value, int slot);

    // The mean magnitudes; 0 for Ucodes that were not sent.
    void read_levels(PerSlot<LevelTable>& levels) const;

private:
    void end_frame();

    DilDescriptor descriptor_;
    Stage stage_ = Stage::settling;
    i16 reference_level_ = 0;
    int segment_ = 0, frame_ = 0, pattern_position_ = 0;
    PerSlot<std::array<i32, ucode_count>> sums_{};
    PerSlot<std::array<i16, ucode_count>> counts_{};
};

}  // namespace k41::pump
