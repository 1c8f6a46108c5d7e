// The probe. The family's cards are all recognised, but a build drives only those that its product string names.
#include <string_view>

#include "modem/entry/device.h"
#include "platform/log.h"

namespace k41 {
namespace {

struct PciId {
    u16 vendor, device;
};

struct Model {
    PciId id;
    CardType type;
    const char* name;
    std::string_view token;
};

constexpr u16 maker = identity::maker_vendor_id;

// clang-format off
constexpr Model models[] = {
    {{0xE159, 0x0001},                    CardType::k41,            "K41",   "K41 "},
    {{maker, identity::family_device_id}, CardType::k41,            "K41",   "K41 "},
    {{maker, identity::rm_device_id},     CardType::k41rm,          "K41RM", "K41RM"},
    {{0x1543, 0x3052},                    CardType::k41rm_codec_id, "K41RM", "K41RM"},
    {{maker, identity::tn_device_id},     CardType::k41tn,          "K41TN", "K41TN"},
};

constexpr PciId ac97_functions[] = {
    {0x10B9, 0x5457},
    {0x1002, 0x434D},
    {maker, identity::chipset_device_ids[0]},
    {maker, identity::chipset_device_ids[1]},
    {maker, identity::chipset_device_ids[2]},
    {0x10DE, 0x01C1},
    {0x1039, 0x7013},
    {0x1106, 0x3068},
};
// clang-format on

constexpr bool product_names(std::string_view token) {
    return std::string_view(identity::product).find(token) != std::string_view::npos;
}

bool present(PciId id) { return platform::find_pci_device(id.vendor, id.device) != nullptr; }

bool accept(SoftcoreDevice& device, PciId id, CardType type) {
    device.vendor_id = id.vendor;
    device.device_id = id.device;
    device.card_type = type;
    return true;
}

}  // namespace

bool get_pci_info_K41(SoftcoreDevice& device) {
    for (const Model& model : models) {
        if (!present(model.id)) continue;
        platform::log("<6>Orvex %s card found\n", model.name);
        if (product_names(model.token)) return accept(device, model.id, model.type);
        platform::log("<3>This %s driver won't install on Orvex %s card, please download the right driver\n",
                      identity::product, model.name);
        return false;
    }

    if (!product_names("K41WB") && !product_names("K41GF")) {
        platform::log(
            "<3>This %s driver won't install on AC97 modem card, please download orvexK41WB driver to check if it "
            "supports your modem\n",
            identity::product);
        return false;
    }
    for (const PciId id : ac97_functions) {
        if (present(id)) return accept(device, id, CardType{id.vendor});
    }
    platform::log("<3>Cannot find modem h/w supported by this driver\n");
    return false;
}

}  // namespace k41
