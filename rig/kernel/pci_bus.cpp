/*
 * Routes a driver's register accesses to the plugged device that owns the address, and keeps DMA
 * buffers under made-up bus addresses. Accesses go through decode, which accepts an address only
 * if its region has been claimed, so claim must come before read or write. DMA memory comes from
 * the machine's heap.
 */
#include "rig/kernel/pci_bus.h"

#include <algorithm>

#include "rig/kernel/fault.h"

namespace rig {

platform::PciDevice* PciBus::find(std::uint16_t vendor_id, std::uint16_t device_id) {
    for (PciFunction* function : functions_) {
        if (function->config.vendor_id == vendor_id && function->config.device_id == device_id)
            return &function->config;
    }
    return nullptr;
}

bool PciBus::enable(const platform::PciDevice& device) const {
    // The device is matched by its address, so it must be the object that find returned, not a
    // copy.
    return std::ranges::any_of(functions_, [&](PciFunction* f) { return &f->config == &device && f->can_be_enabled; });
}

// Start 0 is refused before a grant is used up; a region already claimed is refused by the insert.
bool PciBus::claim(std::uint32_t start) { return start != 0 && heap_.grants() && claimed_.insert(start).second; }

void PciBus::release(std::uint32_t start) {
    if (claimed_.erase(start) == 0) kernel_fault("a register region that was not claimed was released");
}

PciBus::Register PciBus::decode(platform::IoAddress address) const {
    for (PciFunction* function : functions_) {
        for (int index = 0; const auto [start, end] : function->config.regions) {
            if (address >= start && address <= end && claimed_.contains(start)) {
                return {*function, index, static_cast<std::uint32_t>(address - start)};
            }
            ++index;
        }
    }
    kernel_fault("access to a register that is not mapped");
}

std::uint32_t PciBus::read(platform::IoAddress address, int width) {
    const auto [function, region, offset] = decode(address);
    std::uint32_t value = 0;
    // The lowest offset supplies the lowest bits: bytes 0x34 and 0x12 read with width 2 give
    // 0x1234.
    for (int byte = 0; byte < width; ++byte) value |= std::uint32_t{function.read(region, offset + byte)} << 8 * byte;
    return value;
}

void PciBus::write(platform::IoAddress address, int width, std::uint32_t value) {
    const auto [function, region, offset] = decode(address);
    for (int byte = 0; byte < width; ++byte) function.write(region, offset + byte, value >> 8 * byte & 0xFF);
}

platform::DmaBuffer PciBus::allocate_dma(std::uint32_t size) {
    constexpr std::uint32_t first_address = 0x1000'0000, spacing = 0x10'0000;
    void* memory = heap_.allocate(size);
    if (!memory) return {};
    const std::uint32_t address = dma_.empty() ? first_address : dma_.rbegin()->first + spacing;
    return dma_[address] = {memory, address, size};
}

void PciBus::release_dma(const platform::DmaBuffer& buffer) {
    dma_.erase(buffer.bus_address);
    heap_.release(buffer.memory);
}

void* PciBus::dma_memory(std::uint32_t bus_address, std::size_t size) const {
    for (const auto& [start, buffer] : dma_) {
        // The whole transfer must fit in one buffer: 0x10 bytes at offset 0xFF8 need 0x1008, too
        // many for a buffer of 0x1000.
        if (bus_address >= start && bus_address - start + size <= buffer.size) {
            return static_cast<char*>(buffer.memory) + (bus_address - start);
        }
    }
    kernel_fault("DMA outside its buffers");
}

}  // namespace rig
