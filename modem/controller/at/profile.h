// Factory defaults, the two stored profiles, the stored numbers and the non-volatile image that holds them.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "modem/controller/at/registers.h"

namespace k41::controller {

using StoredProfile = std::array<u8, 72>;
using StoredNumber = std::array<char, 31>;  // zero-terminated

inline constexpr u8 stored_profile_count = 2;
inline constexpr u8 stored_number_count = 4;

// The image, byte for byte.
struct NvProfileStore {
    u8 checksum;
    std::array<char, 4> version;
    u8 power_up_profile;
    std::array<StoredNumber, stored_number_count> numbers;
    std::array<u8, 2> timing_offset;  // low byte first
    std::array<u8, 3> unused;
    std::array<u8, 3> dialling_levels;  // S81 to S83
    std::array<u8, 3> signal_levels;    // S91 to S93
    std::array<StoredProfile, stored_profile_count> profiles;
};
static_assert(sizeof(NvProfileStore) == 285);

// Only the first resets the terminal's rate and format; the last also keeps the fax class.
enum class DefaultsMode : u8 { full_reset, factory_command, profile_recall };

void acu_reset();  // the power-up load
void acu_load_defaults(DefaultsMode mode);
void load_unstored_defaults();
void set_pulse_ratio(bool short_make);
void store_profile(u8 number);
void retrieve_profile(u8 number, bool keep_dte_format);

StoredProfile stored_profile(u8 number);
std::optional<u8> value_in_profile(const StoredProfile& profile, const void* variable);

u8 power_up_profile();
void store_power_up_profile(u8 number);
StoredNumber stored_number(u8 slot);                  // none if what is stored there cannot be dialled
bool is_dialling_character(char c);                   // what a stored number may hold
void store_number(u8 slot, std::string_view number);  // at most 30 characters
void store_timing_offset();                           // timing_offsl and timing_offsh

// S-registers as the terminal reaches them.
bool s_register_accessible(u8 number);
void write_s_register(u8 number, u32 value);  // clamped to the country's range and to the register's own

enum class TxLevelKind : u8 { dtmf, dialling, data, fax, voice, voice_dtmf };

// For the two DTMF kinds, the level of the low or the high tone; for the others, that byte of a 16-bit gain.
u8 HomologationGetTxLevel(TxLevelKind kind, bool low);

}  // namespace k41::controller
