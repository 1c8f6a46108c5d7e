// Items kept as files. A file is replaced whole or not at all, and carries a check; one that fails it, or that is not
// a plain file of its own, counts as absent and is set aside as it is read, never overwritten.
//
// A write is made in two steps. `store` writes the new file under a fresh name and syncs it, which is the slow part
// and can fail; only `settle` with the modem's receipt puts it in place, or removes it.
#pragma once

#include <filesystem>
#include <optional>

#include "rig/host/descriptor.h"
#include "rig/registry/registry.h"

namespace rig {

class FolderStore final : public ItemStore {
public:
    // A folder that is missing, or is a symbolic link, keeps nothing. Fresh files left by a writer that has died are
    // removed.
    explicit FolderStore(const std::filesystem::path& folder);
    // `shown` names the folder in what is said on standard error.
    FolderStore(Descriptor folder, std::string shown);

    std::optional<Bytes> load(const std::string& name) override;
    bool store(const std::string& name, std::span<const u8> bytes) override;
    void settle(bool taken) override;

private:
    void remove_leftovers() const;
    Descriptor open_stored(const std::string& name) const;
    bool present(const std::string& name) const;
    void set_aside(const std::string& name) const;
    std::optional<std::string> write_fresh(const std::string& name, std::span<const u8> bytes) const;

    Descriptor folder_;
    std::string shown_;
    mutable unsigned written_ = 0;
    struct Pending {
        std::string name, fresh;
    };
    std::optional<Pending> pending_;
};

}  // namespace rig
