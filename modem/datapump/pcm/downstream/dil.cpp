/*
 * Supplies the descriptor of the learning sequence and, as the sequence arrives, adds up the
 * magnitudes of its measured symbols by slot and Ucode. After open(), V90EqDilSlice() must see
 * each symbol once and in order, because the position in the pattern, frame and segment is only
 * counted, never recovered from the signal. read_levels() turns the sums into means.
 */
#include "modem/datapump/pcm/downstream/dil.h"

#include "modem/common/fixed_point.h"
#include "modem/datapump/dsp/bit_fields.h"

namespace k41::pump {
namespace {

// Loud and quiet Ucodes alternate, which keeps the mean power within the limit.
// clang-format off
constexpr u8 Ucode[] = {
    62, 62, 62, 62, 62, 62, 62, 62, 62, 62, 62, 62, 62, 62, 62, 62, 62, 62, 62, 62, 62, 62, 62, 62,
    112, 64, 113, 65, 114, 66, 115, 67, 116, 68, 117, 69, 118, 70, 119, 71,
    72, 110, 74, 76, 108, 78, 80, 106, 82, 84, 104, 86, 88, 102, 90, 92, 100, 94, 96, 98,
    99, 97, 95, 93, 101, 91, 89, 103, 87, 85, 105, 83, 81, 107, 79, 77, 109, 75, 73, 111,
    63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48,
    47, 46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32,
    30, 28, 26, 24, 22, 20, 18, 16, 12, 12,
};
// clang-format on

constexpr DilDescriptor full_dil{
    .ucodes = Ucode,
    .pattern_length = 120,
    .sign_pattern = {46793, 43448, 20945, 9047, 42215, 37738, 9436, 198},
    .training_pattern = {42346, 56813, 64379, 62893, 63159, 22198, 61307, 222},
    .segment_frames = {60, 80, 80, 60, 40, 40, 20, 2},
};

// These hold only reference symbols, on which the equaliser settles at the lower level.
constexpr int settling_segments = 10;

}  // namespace

DilDescriptor v9xDILdescriptorInit(bool stored_profile) {
    DilDescriptor descriptor = full_dil;
    if (stored_profile) {
        descriptor.ucodes = {};
        descriptor.pattern_length = 1;
    }
    return descriptor;
}

// The descriptor's Ucode list is a span, so the array behind it must outlive the collection.
void DilCollector::open(const DilDescriptor& descriptor, CodecLaw law) {
    descriptor_ = descriptor;
    stage_ = Stage::settling;
    reference_level_ = pcm_Law(law)[dil_reference_ucode];
    segment_ = frame_ = pattern_position_ = 0;
    for (auto& slot : sums_) slot = {};
    for (auto& slot : counts_) slot = {};
}

i16 DilCollector::V90EqDilSlice(i16 value, int slot) {
    // Past the last segment there is no Ucode left to index.
    if (stage_ == Stage::complete) return value;

    // Settled before end_frame(), which may move to another segment or stage while this symbol
    // still belongs to the old one.
    const bool measured =
        stage_ == Stage::measuring && getBitsFromBuff_u16(descriptor_.training_pattern.data(), pattern_position_, 1);
    if (measured) {
        const int ucode = descriptor_.ucodes[segment_];
        sums_[slot][ucode] += abs_sat(value);
        ++counts_[slot][ucode];
    }
    // Must come before end_frame(), whose reset to 0 at the end of a segment would otherwise be
    // advanced to 1.
    pattern_position_ = (pattern_position_ + 1) % descriptor_.pattern_length;
    if (slot == frame_slots - 1) end_frame();

    if (measured) return value;
    return value < 0 ? wrap16(-reference_level_) : reference_level_;
}

// Ucode 62 is in chord 3, so its segment lasts 60 frames: 360 symbols, or three passes of the
// 120-symbol pattern.
void DilCollector::end_frame() {
    if (++frame_ < descriptor_.segment_frames[descriptor_.ucodes[segment_] / 16]) return;
    frame_ = pattern_position_ = 0;
    if (++segment_ == settling_segments) stage_ = Stage::measuring;
    // Tested last, so that completion wins if the list ends just where settling does.
    if (segment_ == std::ssize(descriptor_.ucodes)) stage_ = Stage::complete;
}

void DilCollector::read_levels(PerSlot<LevelTable>& levels) const {
    for (int slot = 0; slot < frame_slots; ++slot)
        levels[slot] =
            make_level_table([&](int u) { return counts_[slot][u] ? sums_[slot][u] / counts_[slot][u] : 0; });
}

}  // namespace k41::pump
