// The PCI bus: devices, their register regions as a driver maps them, and DMA memory behind 32-bit handles.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/pci.h"
#include "rig/kernel/heap.h"

namespace rig {

// As it stands, a device whose registers read as 0.
class PciFunction {
public:
    explicit PciFunction(const platform::PciDevice& identity) : config(identity) {}
    virtual ~PciFunction() = default;

    virtual std::uint8_t read(int /*region*/, std::uint32_t /*offset*/) { return 0; }
    virtual void write(int /*region*/, std::uint32_t /*offset*/, std::uint8_t /*value*/) {}

    platform::PciDevice config;
    bool can_be_enabled = true;
};

class PciBus {
public:
    explicit PciBus(Heap& heap) : heap_(heap) {}

    void plug(PciFunction& function) { functions_.push_back(&function); }
    void unplug(PciFunction& function) { std::erase(functions_, &function); }

    platform::PciDevice* find(std::uint16_t vendor_id, std::uint16_t device_id);
    bool enable(const platform::PciDevice& device) const;

    // A region must be claimed (mapped, or requested) before it is used.
    bool claim(std::uint32_t start);
    void release(std::uint32_t start);
    std::uint32_t read(platform::IoAddress address, int width);
    void write(platform::IoAddress address, int width, std::uint32_t value);

    platform::DmaBuffer allocate_dma(std::uint32_t size);
    void release_dma(const platform::DmaBuffer& buffer);
    // For a bus master: the memory at a bus address.
    void* dma_memory(std::uint32_t bus_address, std::size_t size) const;

    std::size_t claimed_regions() const { return claimed_.size(); }

private:
    struct Register {
        PciFunction& function;
        int region;
        std::uint32_t offset;
    };

    Register decode(platform::IoAddress address) const;

    Heap& heap_;
    std::vector<PciFunction*> functions_;
    std::set<std::uint32_t> claimed_;
    std::map<std::uint32_t, platform::DmaBuffer> dma_;
};

}  // namespace rig
