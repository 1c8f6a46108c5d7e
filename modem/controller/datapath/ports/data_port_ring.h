// The byte ring of the DTE and line ports, with the lock that guards it.
#pragma once

#include "modem/common/ring.h"
#include "modem/controller/datapath/ports/dte_port.h"
#include "modem/services/locks.h"

namespace k41::controller {

template <const NamedLock& lock>
class DataPortRing {
public:
    u16 size() const { return static_cast<u16>(bytes_.size()); }
    u16 room() const { return static_cast<u16>(bytes_.room()); }
    bool empty() const { return bytes_.empty(); }

    // False, with nothing stored, when the ring is full.
    bool push(u8 byte) { return write({&byte, 1}) == 1; }

    // An empty ring gives 0.
    u8 pop() {
        const Guard guard(lock);
        return bytes_.pop();
    }

    // These four do as much as they can, and say how much that was.
    u16 write(std::span<const u8> bytes) {
        const Guard guard(lock);
        return static_cast<u16>(bytes_.write(bytes));
    }

    u16 read(std::span<u8> bytes) {
        const Guard guard(lock);
        return static_cast<u16>(bytes_.read(bytes));
    }

    u16 peek(std::span<u8> bytes) const {
        const Guard guard(lock);
        const u16 count = static_cast<u16>(std::min<std::size_t>(bytes.size(), size()));
        for (u16 i = 0; i < count; ++i) bytes[i] = bytes_[i];
        return count;
    }

    u16 drop(u16 count) {
        const Guard guard(lock);
        count = std::min(count, size());
        bytes_.drop(count);
        return count;
    }

    u16 clear() { return drop(data_port_size); }

private:
    Ring<u8, data_port_size> bytes_;
};

}  // namespace k41::controller
