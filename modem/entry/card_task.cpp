#include "modem/entry/card_task.h"

#include <memory>
#include <utility>

#include "modem/afe/afe.h"
#include "modem/afe/card.h"
#include "modem/afe/pulse_dialler.h"
#include "modem/controller/transport/pump_link.h"
#include "modem/controller/transport/replies.h"
#include "modem/datapump/shell/pump.h"
#include "modem/entry/audio_monitor.h"
#include "modem/services/locks.h"
#include "modem/services/wrappers.h"
#include "platform/cpu.h"
#include "platform/log.h"

namespace k41 {
namespace {

// Where a type of card has its registers.
struct Mapping {
    CardType type;
    bool in_memory;
    int window;
    bool both_windows = false;
};

// clang-format off
constexpr Mapping mappings[] = {
    {CardType::k41,                       true,  1},
    {CardType::k41tn,                     true,  0},
    {CardType::k41rm,                     true,  0},
    {CardType{0x1002},                    true,  0},
    {CardType{0x1039},                    false, 0, true},
    {CardType{0x10DE},                    false, 0, true},
    {CardType{identity::maker_vendor_id}, false, 0, true},
    {CardType{0x10B9},                    false, 1},
    {CardType{0x1106},                    false, 1},
};
// clang-format on

struct CardRecord {
    platform::PciDevice* pci = nullptr;
    platform::IoAddress mapped = 0;
    std::array<u32, 2> ports{};  // the regions requested
    platform::IoAddress register_base = 0;
    AFEDriverOps* ops = nullptr;
    platform::DmaBuffer mi_chnl, mo_chnl;  // modem in and out
    bool started = false;
};

constinit CardRecord devAfe;
constinit CardObject card_object;
constinit AFEContext afe_context;
constinit pump::L1Context dsp_context{};
AFEContext* pAfeResources = nullptr;
CommRam* CRam = nullptr;

// Pump code runs under the pump's lock, with the floating-point unit to itself.
constexpr NamedLock floating_point{platform::fpu_begin, platform::fpu_end};

// A pass that has fallen behind catches up here.
void DspTask() {
    while (AFEioctl(*pAfeResources, AFEIoctlCode::block_pending) == AFEStatus::block_pending) {
        dsp_context.l1Main(dsp_context);
        AFEFlushCasheBuf(*pAfeResources);
    }
}

void dsp_function() {
    const Guard lock(locks::mt_dsp), unit(floating_point);
    DspTask();
}

void InterruptVoid(CommRam*) {}

void run_pump_commands() {
    const Guard lock(locks::mt_dsp), unit(floating_point);
    dsp_context.modemTasks(dsp_context);
}

// This bridge has nothing in its configuration space that the driver needs.
int ReadWriteConfigSpace(bool, std::span<u8>) { return 0; }

void sound_function() { SoundTask(card_object); }

platform::Tasklet dsp_tasklet{dsp_function};
platform::Work sound_work{sound_function};

void afe_irq() {
    if (sound_enabled) platform::schedule(sound_work);
    platform::schedule(dsp_tasklet);
}

// False when the interrupt is another device's.
bool AfeIRQ() {
    AFEDriverOps& ops = *devAfe.ops;
    if (!ops.Int(*ops.card)) return false;
    ops.Dpc(*ops.card);
    afe_irq();
    return true;
}

bool map_registers(const SoftcoreDevice& device) {
    const auto* mapping = std::ranges::find(mappings, device.card_type, &Mapping::type);
    if (mapping == std::end(mappings)) {
        platform::log("<3>Unknown device, exiting\n");
        return false;
    }
    const RegisterWindow& registers = device.windows[mapping->window];
    if (mapping->in_memory) {
        devAfe.register_base = devAfe.mapped = platform::map_registers(registers.start, registers.length);
        return devAfe.mapped != 0;
    }
    for (int index = 0; const RegisterWindow& window : device.windows) {
        if (index == mapping->window || mapping->both_windows) {
            if (!platform::request_ports(window.start, window.length, "K41")) return false;
            devAfe.ports[index] = window.start;
        }
        ++index;
    }
    devAfe.register_base = registers.start;
    return true;
}

bool AllocateDmaResources(u32 size) {
    for (platform::DmaBuffer* channel : {&devAfe.mi_chnl, &devAfe.mo_chnl}) {
        *channel = platform::allocate_dma(*devAfe.pci, size);
        if (!channel->memory) return false;
        linux_memset(channel->memory, 0, size);
    }
    return true;
}

void ConfigDsp(pump::L1Context& context, AFEContext& afe, CommRam& cram) {
    const Guard unit(floating_point);
    std::construct_at(&context);
    pump::L1config(context, afe, cram);
}

bool afe_init(const PciIdentity& pci) {
    devAfe.ops = static_cast<AFEDriverOps*>(linux_kmalloc(sizeof(AFEDriverOps)));
    if (!devAfe.ops) return false;
    AFEDriverOps& ops = *std::construct_at(devAfe.ops);

    u32 dma_size = 0;
    if (!aInit(ops, card_object, ReadWriteConfigSpace, AudioControl, pci, dma_size)) return false;
    if (!AllocateDmaResources(dma_size)) return false;
    ops.Res(*ops.card, {devAfe.register_base, devAfe.mo_chnl, devAfe.mi_chnl});
    if (!ops.Init(*ops.card)) return false;

    CRam = LY2CreateCRAM();
    if (!CRam) return false;
    pAfeResources = AFEopen(afe_context, &ops);
    LY2InitializeCRAM(*CRam, InterruptVoid, [](CommRam*) { run_pump_commands(); });
    ConfigDsp(dsp_context, *pAfeResources, *CRam);
    CRam->hostInterrupt = controller::dspdrv_CommRamISR;
    InterruptDSP = run_pump_commands;
    pMappedComram = LY2GetMappedComram(*CRam);
    return true;
}

void afe_close() {
    if (!pAfeResources) return;
    pMappedComram = nullptr;
    InterruptDSP = nullptr;
    pump::L1destroy(dsp_context);
    LY2DestroyCRAM(std::exchange(CRam, nullptr));
    AFEclose(*std::exchange(pAfeResources, nullptr));
}

void release_resources() {
    for (const platform::DmaBuffer& channel : {devAfe.mi_chnl, devAfe.mo_chnl}) {
        if (channel.memory) platform::release_dma(*devAfe.pci, channel);
    }
    linux_kfree(devAfe.ops);
    if (devAfe.mapped) platform::unmap_registers(devAfe.mapped);
    for (const u32 start : devAfe.ports) {
        if (start) platform::release_ports(start);
    }
    devAfe = {};
}

}  // namespace

bool modem_init(const SoftcoreDevice& device) {
    const platform::PciDevice& pci = *(devAfe.pci = device.pci);
    const u32 subsystem_id = u32{pci.subsystem_device_id} << 16 | pci.subsystem_vendor_id;
    if (map_registers(device) && afe_init({pci.device_id, pci.vendor_id, subsystem_id})) {
        platform::log("<6>%s: Loaded\n", "K41");
        return true;
    }
    platform::log("<3>Can't initialize modem h/w\n");
    release_resources();
    return false;
}

void modem_kill() {
    ModemCardStop();
    afe_close();
    release_resources();
}

bool ModemCardStart() {
    if (std::exchange(devAfe.started, true)) return true;
    AFEaudioOpen(*pAfeResources);
    return AFEsetPowerMode(*pAfeResources, AFEPowerMode::full) == AFEStatus::ok;
}

void ModemCardStop() {
    if (!pAfeResources) return;
    {
        const Guard lock(locks::mt_dsp);
        AFESetPulseDial(*pAfeResources, {});
        AFEsetPowerMode(*pAfeResources, AFEPowerMode::wake_on_ring);
    }
    platform::cancel(dsp_tasklet);
    platform::cancel(sound_work);
    cancel_precdialer();
    AFEaudioClose(*pAfeResources);
    devAfe.started = false;
}

platform::IrqResult interrupt_handler(int, std::uintptr_t) {
    if (!AfeIRQ()) return platform::IrqResult::not_mine;
    controller::dspdrv_CommRamISR(CRam);
    return platform::IrqResult::handled;
}

}  // namespace k41
