#include "rig/registry/registry.h"

#include <algorithm>

#include "modem/services/persistence.h"

namespace rig {
namespace {

using enum k41::PersistCommand;

struct Item {
    const char* name;
    std::size_t size;
    k41::PersistCommand read;
    std::optional<k41::PersistCommand> write;  // the module never sets an option: until someone does, it is zeros
};

constexpr Item known_items[] = {
    {"profiles", k41::nv_image_size, read_image, write_image},
    {"country", 2, read_country, write_country},
    {"quick-connect", sizeof(k41::PersistPacket::payload), read_quick_connect, write_quick_connect},
    {"hook-flash", 2, read_hook_flash, write_hook_flash},
    {"product-strings", 2 * sizeof(k41::ProductString), read_product_strings, std::nullopt},
    {"gpio-option", 1, read_gpio_option, std::nullopt},
    {"v92-report-option", 1, read_v92_report_option, std::nullopt},
};

bool serve(ItemStore& items, k41::PersistPacket& packet) {
    for (const Item& item : known_items) {
        if (packet.command == item.write) return items.store(item.name, std::span(packet.payload).first(item.size));
        if (packet.command != item.read) continue;
        const auto bytes = items.load(item.name);
        packet.payload.fill(0);
        if (!bytes || bytes->size() != item.size) return !item.write;
        std::ranges::copy(*bytes, packet.payload.begin());
        return true;
    }
    return packet.command == spare_12 || packet.command == spare_14;
}

}  // namespace

void answer_request(ItemStore& items, k41::PersistPacket& packet) {
    if (!serve(items, packet)) packet.command = failed;
}

}  // namespace rig
