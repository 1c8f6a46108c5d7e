// What a PCM call has learned about its line, kept so that the next call can start from there. The controller stores
// it between calls and writes it back through DSP program memory, so its layout is fixed.
#pragma once

#include <cstddef>

#include "modem/datapump/pcm/downstream/dil_analysis.h"
#include "modem/datapump/pcm/downstream/equaliser.h"
#include "modem/datapump/v34/phase2/result.h"
#include "modem/datapump/v34/rx/echo_canceller.h"

namespace k41::pump {

struct V9xPcmModem;

struct QcProfileImage {
    static constexpr u16 program_address = 0x8430;
    static constexpr i32 used_hum_filter = 0x2, has_echo_taps = 0x4;

    Ph2Result phase2;
    EqualiserTaps taps;
    EchoTaps echo_taps;  // V.90's
    i16 timing_word;
    i16 reserved0;
    i32 front_end_gain;
    i32 flags;
    // Which slot is the robbed one changes from call to call, so these are simply the tables that have been seen.
    PerSlot<LevelTable> levels;
    i32 table_count;
    i16 pad_gain;
    u16 end_point;
    SlotTypes table_types;
    i16 reserved1;
    CodecLaw law;
    i16 mse;
    i16 reserved2;
    i32 rate_number;
};

static_assert(offsetof(QcProfileImage, taps) == 372 && offsetof(QcProfileImage, echo_taps) == 1180);
static_assert(offsetof(QcProfileImage, timing_word) == 2332 && offsetof(QcProfileImage, levels) == 2344);
static_assert(offsetof(QcProfileImage, table_types) == 3888 && offsetof(QcProfileImage, mse) == 3896);
static_assert(sizeof(QcProfileImage) == 3904);

// What precedes the image in an upload.
struct DpOverlayHeader {
    u8 type;
    u8 id;
    u16 address;
    u16 words;
};

struct QcTransfer {
    enum class Upload { start, header, data };

    Upload upload = Upload::start;
    u32 bytes_sent = 0;
    bool loaded = false;  // from the controller, and found sound
};

void qcMakeProfile(V9xPcmModem& modem);

// Whether every value that will index a table, or divide, is in range.
bool profile_is_sound(const QcProfileImage& profile);

void start_profile_upload(V9xPcmModem& modem);
void qcStoreProfileToLayer2(V9xPcmModem& modem);  // a few packets each block

// `line_match` gives each slot the number of a stored table, in three bits.
constexpr int line_match_bits = 3;
void qcGetDILData(const QcProfileImage& profile, u32 line_match, V9xDilAnalysis& dil, SlotTypes& types);

}  // namespace k41::pump
