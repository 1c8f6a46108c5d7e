// What outlives the module: the non-volatile image, the country, the product strings and quick-connect data, all
// kept by the persistence process. Each request sleeps, for a second at the most.
//
// A write counts only once the process has acknowledged it. While there is no process, every write fails at once and
// changes nothing here, reads fail and leave what is here as it is, and the modem runs on; once a process comes to
// read again, it is asked again.
#pragma once

#include <array>
#include <span>

#include "modem/common/types.h"

namespace k41 {

// Byte 0 is the checksum of the rest.
inline constexpr int nv_image_size = 285;
// The layout's version, as the image holds it after its checksum: an image of another layout is not read as this one.
inline constexpr int nv_version_offset = 1;
inline constexpr std::array<char, 4> nv_image_version = {'5', '0', '9', '\0'};
extern std::array<u8, nv_image_size> NVData;

enum class NvResult {
    ok,
    out_of_range,
    not_stored,  // no persistence process acknowledged the write: the image here is as it was before it
};

void init_eeprom_data();
void Read_EEPROM();
NvResult Write_EEPROM();
// Stores the image again if a write of it went unacknowledged, so that the stored image is the one here.
void settle_stored_image();
NvResult modem_read_data(int position, std::span<u8> bytes);

// Stores the whole image if these bytes change it. To keep the stored image sound at every moment, change a copy,
// checksum included, and write it in one call.
NvResult modem_write_data(int position, std::span<const u8> bytes);

// Stands in for an image that could not be read or believed. It is stored only with the user's next change: what is
// stored may be sound, and only its way here at fault.
void set_provisional_image(std::span<const u8, nv_image_size> image);

u8 nv_checksum(std::span<const u8, nv_image_size> image);
u8 modem_eeprom_checksum();

// Always terminated.
using ProductString = std::array<char, 64>;
extern ProductString mdm_mfg_id;
extern ProductString mdm_model_name;
void set_default_product_strings();

// Options that the persistence process may set. Its answer to the last of them also turns on line-current sensing.
extern u8 gpio_lpohd;
extern u8 v92rptopt;
extern bool LineInUseEnable;
extern bool LineCurrentDetEnable;
extern bool DlpNotify;
extern bool RingBackDetEnable;
void Read_ProductStrings();

extern u16 HookFlashMethod;
bool ReadHookFlashMethod();
bool WriteHookFlashMethod();

bool read_stored_country(u16& id);
bool write_stored_country(u16 id);

// At most 4000 bytes.
bool ReadQuickConnectData(std::span<u8> data);
bool WriteQuickConnectData(std::span<const u8> data);

// Settings that other platforms keep and this one does not.
inline bool ReadVoiceRequirements(u8& requirements) {
    requirements = 1;
    return true;
}
inline bool ReadCallerIdData() { return true; }
inline bool WriteCallerIdData() { return true; }
inline bool ReadMohParms() { return true; }
inline bool WriteMohParms() { return true; }
inline bool WriteCidConfigOverride() { return true; }
inline void Read_AFE_Settings() {}
// Another platform's hook, as the settings above are; nothing calls it here.
inline void SignalPerformanceEvent() {}

}  // namespace k41
