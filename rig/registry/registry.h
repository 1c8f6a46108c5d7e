// The persistence process's answers, over whatever keeps its items.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "modem/services/persist_packet.h"

namespace rig {

class ItemStore {
public:
    using Bytes = std::vector<u8>;

    virtual ~ItemStore() = default;
    virtual std::optional<Bytes> load(const std::string& name) = 0;
    virtual bool store(const std::string& name, std::span<const u8> bytes) = 0;

    // A store may hold back what `store` was given until it hears whether the modem took the answer: a write that the
    // modem counted as failed must not be kept. With `taken`, what is held back is kept; without, it is dropped.
    virtual void settle([[maybe_unused]] bool taken) {}

    // Takes an item that is sound as bytes, but cannot be used, out of the way with a word on why; it then counts as
    // absent. `suffix` ends the name that it is kept under.
    virtual void set_aside(const std::string& name, const std::string& why, const std::string& suffix) = 0;
};

// Turns a request into its answer.
void answer_request(ItemStore& items, k41::PersistPacket& packet);

}  // namespace rig
