// Load and unload. Nothing touches the card here: the first open of the port brings it up.
#include "platform/module.h"

#include "modem/entry/audio_monitor.h"
#include "modem/entry/device.h"
#include "modem/entry/tty.h"
#include "modem/services/persist_channel.h"
#include "modem/services/persistence.h"
#include "platform/errors.h"
#include "platform/log.h"

namespace k41 {
namespace {

constexpr int refused = -1;

int core_init_module() {
    const int result = create_kovproc();
    return result != 0 ? result : sound_init();
}

void core_cleanup_module() {
    settle_stored_image();
    kov_proc_shutdown();
    detach_kovproc();
    sound_exit();
}

int attach_to_card() {
    SoftcoreDevice& device = softcore_device;
    if (softcore_init_struct(&device) != 0) return refused;
    device.open_count = 0;
    device.pci = platform::find_pci_device(device.vendor_id, device.device_id);
    if (!device.pci) return platform::error::no_device;
    return raruzedize_register_tty() == 0 ? 0 : refused;
}

int init_serial() {
    int result = core_init_module();
    if (result == 0) result = attach_to_card();
    if (result != 0) core_cleanup_module();
    return result;
}

void cleanup_serial() {
    if (softcore_device.open_count != 0) return platform::log("couldn't unload driver, port is in use\n");
    raruzedize_unregister_tty();
    core_cleanup_module();
}

}  // namespace

MODULE_PARAMETER(sound_enabled, "sound_enabled. 0/1 => off/on");

}  // namespace k41

int init_module() { return k41::init_serial(); }
void cleanup_module() { k41::cleanup_serial(); }
