// Items kept as files. A file is replaced whole or not at all, and carries a check; one that fails it counts as absent
// and is set aside, never overwritten.
#pragma once

#include <filesystem>

#include "rig/registry/registry.h"

namespace rig {

class FolderStore final : public ItemStore {
public:
    explicit FolderStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

    std::optional<Bytes> load(const std::string& name) override;
    bool store(const std::string& name, std::span<const u8> bytes) override;

private:
    bool set_aside(const std::filesystem::path& file) const;

    std::filesystem::path folder_;
};

}  // namespace rig
