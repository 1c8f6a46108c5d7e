// The PCI bus: finding a device, reaching its registers, and memory that it can read and write.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#pragma GCC visibility push(default)
namespace platform {

struct PciRegion {
    std::uint32_t start, end;  // inclusive; both 0 when the device has no such region
};

struct PciDevice {
    std::uint16_t vendor_id, device_id;
    std::uint16_t subsystem_vendor_id, subsystem_device_id;
    int irq;
    std::array<PciRegion, 2> regions;
};

PciDevice* find_pci_device(std::uint16_t vendor_id, std::uint16_t device_id);
bool enable_pci_device(PciDevice& device);

// Where registers are: in a mapped memory window or in I/O port space. 0 is nowhere.
using IoAddress = std::uintptr_t;

IoAddress map_registers(std::uint32_t start, std::uint32_t length);
void unmap_registers(IoAddress base);
bool request_ports(std::uint32_t start, std::uint32_t length, const char* name);
void release_ports(std::uint32_t start);

// `width` is 1, 2 or 4 bytes.
std::uint32_t io_read(IoAddress address, int width);
void io_write(IoAddress address, int width, std::uint32_t value);

struct DmaBuffer {
    void* memory = nullptr;
    std::uint32_t bus_address = 0;
    std::uint32_t size = 0;
};

// Coherent, and allocated without sleeping; `memory` is null on failure.
DmaBuffer allocate_dma(PciDevice& device, std::uint32_t size);
void release_dma(PciDevice& device, const DmaBuffer& buffer);

}  // namespace platform
#pragma GCC visibility pop
