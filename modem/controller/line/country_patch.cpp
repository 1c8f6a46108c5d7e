/*
 * Overlays a patch on the record already in `wwh`. A block is a four-byte little-endian field id
 * followed by the field's new bytes; the dictionary supplies their number and place.
 */
#include "modem/controller/line/country_patch.h"

#include "modem/common/bytes.h"

namespace k41::controller {

void wwh_patch_function(std::span<const u8> patch) {
    if (patch.size() < patch_header_size) return;
    std::span<const u8> blocks = patch.subspan(patch_header_size);
    blocks = blocks.first(std::min<std::size_t>(blocks.size(), load_le16(&patch[2])));
    while (blocks.size() > sizeof(u32)) {
        const CountryPatchEntry field = find_patch_entry(load_le32(blocks.data()));
        blocks = blocks.subspan(sizeof(u32));
        // Blocks carry no length of their own, so nothing after an unknown id can be located.
        // Blocks before it stay applied.
        if (field.length == 0 || field.length > blocks.size()) return;
        std::ranges::copy(blocks.first(field.length), bytes_of(wwh).begin() + field.offset);
        blocks = blocks.subspan(field.length);
    }
}

}  // namespace k41::controller
