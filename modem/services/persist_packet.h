// The protocol between the module and the persistence process, through the proc file "kov". The process reads one
// packet and writes one back; an answer that repeats the command means success. Numbers are little-endian.
#pragma once

#include <array>

#include "modem/common/types.h"

namespace k41 {

enum class PersistCommand : u8 {
    shut_down = 0,  // not answered: the process is to leave
    failed = 1,     // answer only
    read_image = 2,
    write_image = 3,
    read_country = 4,
    write_country = 5,
    read_product_strings = 6,  // maker and model, 64 bytes each; an empty one keeps the built-in string
    read_quick_connect = 7,
    write_quick_connect = 8,
    read_hook_flash = 9,
    write_hook_flash = 10,
    read_gpio_option = 11,
    spare_12 = 12,
    read_v92_report_option = 13,
    spare_14 = 14,
    invalid = 16,  // answer only
};

struct PersistPacket {
    PersistCommand command;
    std::array<u8, 4000> payload;
};
static_assert(sizeof(PersistPacket) == 4001);

inline constexpr char persist_file_name[] = "kov";
inline constexpr char persist_process_name[] = "kovregistry";

}  // namespace k41
