/*
 * Answers one persistence request in place: the packet's command selects a row of a table, which
 * gives the item's name, its size and the commands that read and write it. A write passes the
 * payload to the store. A read loads the item, checks its length and any layout marker, and copies
 * it into a cleared payload. A request that cannot be served comes back with `failed` as its
 * command.
 */
#include "rig/registry/registry.h"

#include <algorithm>
#include <string>

#include "modem/services/persistence.h"

namespace rig {
namespace {

using enum k41::PersistCommand;

struct Item {
    const char* name;
    std::size_t size;
    k41::PersistCommand read;
    std::optional<k41::PersistCommand> write;  // the module never sets an option: until someone does, it is zeros
    std::span<const char> version = {};        // what the item holds at `version_at`, if it says its layout
    std::size_t version_at = 0;
};

// Every size must fit the payload, since neither the write nor the copy in `serve` checks it.
constexpr Item known_items[] = {
    {"profiles", k41::nv_image_size, read_image, write_image, k41::nv_image_version, k41::nv_version_offset},
    {"country", 2, read_country, write_country},
    {"quick-connect", sizeof(k41::PersistPacket::payload), read_quick_connect, write_quick_connect},
    {"hook-flash", 2, read_hook_flash, write_hook_flash},
    {"product-strings", 2 * sizeof(k41::ProductString), read_product_strings, std::nullopt},
    {"gpio-option", 1, read_gpio_option, std::nullopt},
    {"v92-report-option", 1, read_v92_report_option, std::nullopt},
};

bool of_this_layout(const Item& item, const ItemStore::Bytes& bytes) {
    if (item.version.empty()) return true;
    // The length is tested first, as `subspan` must stay within the bytes. The cast matters where
    // `char` is signed: 0xC0 would otherwise compare as -64 against 192.
    return bytes.size() >= item.version_at + item.version.size() &&
           std::ranges::equal(item.version, std::span(bytes).subspan(item.version_at, item.version.size()),
                              [](char a, u8 b) { return static_cast<u8>(a) == b; });
}

// Its printable part, for the log.
std::string version_text(const Item& item, const ItemStore::Bytes& bytes) {
    std::string text;
    for (std::size_t at = item.version_at; at < std::min(bytes.size(), item.version_at + item.version.size()); ++at)
        if (bytes[at] >= ' ' && bytes[at] < 0x7F) text += static_cast<char>(bytes[at]);
    return text;
}

bool serve(ItemStore& items, k41::PersistPacket& packet) {
    for (const Item& item : known_items) {
        // An empty `write` equals no command, so a read-only row never matches here.
        if (packet.command == item.write) return items.store(item.name, std::span(packet.payload).first(item.size));
        if (packet.command != item.read) continue;
        const auto bytes = items.load(item.name);
        packet.payload.fill(0);
        // A sound file that this build cannot read is kept, for the one that can or for the user, and not overwritten.
        if (bytes && bytes->size() != item.size) {
            items.set_aside(item.name,
                            "holds " + std::to_string(bytes->size()) + " bytes where " + std::to_string(item.size) +
                                " are expected",
                            ".wrong-size");
            return !item.write;
        }
        if (bytes && !of_this_layout(item, *bytes)) {
            items.set_aside(item.name, "is in the layout of another version (\"" + version_text(item, *bytes) + "\")",
                            ".other-version");
            return !item.write;
        }
        // The payload is already zeros. An absent `gpio-option` is therefore answered as zeros,
        // while an absent `country`, which can be written, is reported as failed.
        if (!bytes) return !item.write;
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
