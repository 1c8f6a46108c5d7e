// The cards that the front end knows, and the driver table that serves them.
#include "modem/afe/card.h"
#include "modem/afe/si3052.h"
#include "modem/common/identity.h"

namespace k41 {
namespace {

enum class CardClass { bridge, ac97, k41tn, k41rm };

struct CardRow {
    u16 vendor_id, device_id;
    u32 subsystem_id;
    CardClass card_class;
};

// As a row's subsystem it matches each card with that vendor and device; the two bridge rows and
// the k41tn row ask for one exact subsystem instead.
constexpr u32 any = 0xFFFFFFFF;
constexpr u16 maker = identity::maker_vendor_id;
constexpr auto& chipsets = identity::chipset_device_ids;

// clang-format off
constexpr CardRow CardID[] = {
    {0xE159, 0x0001,                 0x00030359,             CardClass::bridge},
    {0xE159, 0x0001,                 0x00030000 | maker,     CardClass::bridge},
    {maker,  chipsets[0],            any,                    CardClass::ac97},
    {maker,  chipsets[1],            any,                    CardClass::ac97},
    {maker,  chipsets[2],            any,                    CardClass::ac97},
    {maker,  chipsets[3],            any,                    CardClass::ac97},
    {maker,  chipsets[4],            any,                    CardClass::ac97},
    {maker,  chipsets[5],            any,                    CardClass::ac97},
    {maker,  chipsets[6],            any,                    CardClass::ac97},
    {maker,  identity::tn_device_id, identity::subsystem_id, CardClass::k41tn},
    {maker,  identity::rm_device_id, any,                    CardClass::k41rm},
    {0x1039, 0x7013,                 any,                    CardClass::ac97},
    {0x1106, 0x3068,                 any,                    CardClass::ac97},
    {0x10B9, 0x5457,                 any,                    CardClass::ac97},
    {0x10DE, 0x01C1,                 any,                    CardClass::ac97},
    {0x10DE, 0x0069,                 any,                    CardClass::ac97},
    {0x10EC, 0x8197,                 any,                    CardClass::ac97},
    {0x1002, 0x434D,                 any,                    CardClass::ac97},
};
// clang-format on

bool is_listed(const PciIdentity& pci) {
    // Vendor and device must both match before the subsystem counts. The order of the rows does
    // not matter, since one match is enough.
    return std::ranges::any_of(CardID, [&](const CardRow& row) {
        return row.vendor_id == pci.vendor_id && row.device_id == pci.device_id &&
               (row.subsystem_id == pci.subsystem_id || row.subsystem_id == any);
    });
}

// A driver function as a slot of the table.
template <auto Function>
constexpr auto slot =
    [](AFECard& card, auto... arguments) { return Function(static_cast<CardObject&>(card), arguments...); };

}  // namespace

// An unknown card is turned away before ops, card or dma_size is touched. Each listed card gets
// the same table, whatever its class.
bool aInit(AFEDriverOps& ops, CardObject& card, ConfigSpaceAccess config_space, AFEControl audio_control,
           const PciIdentity& pci, u32& dma_size) {
    if (!is_listed(pci)) return false;
    // Each slot casts its AFECard back to a CardObject, so the table must be called with such a
    // card. Res has a lambda of its own because slot takes its arguments by value, which does not
    // fit a pointer to a function with a const reference.
    ops = {
        .Init = slot<si3052Init>,
        .Read = slot<CacheRead>,
        .Write = slot<CacheWrite>,
        .Ioctl = slot<si3052Ioctl>,
        .AudioControl = audio_control,
        .GeneralControl = slot<GeneralControl>,
        .Start = slot<si3052Start>,
        .Stop = slot<si3052Stop>,
        .Res = [](AFECard& object, const AFEResources& resources) { slot<si3052Res>(object, resources); },
        .Int = slot<si3052Int>,
        .Dpc = slot<si3052Dpc>,
        .card = &card,
    };
    // The driver rebuilds the card in place and keeps the address of ops, so ops must live as long
    // as the card. The size is for the largest block: 32 * 138 * 4 = 17664 bytes.
    dma_size = si3052Open(card, ops, config_space, pci);
    return true;
}

}  // namespace k41
