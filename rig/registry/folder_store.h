// Items kept as files. A file is replaced whole or not at all, and carries a check; one that fails it, or that is not
// a plain file, counts as absent and is set aside as it is read, never overwritten.
//
// A write is in place, and synced with its folder, before `store` returns, so that a write that fails is answered as
// failed. Until `settle` hears that the modem took the answer, the old file is kept as well under a name of its own;
// without the modem's receipt the old file goes back, and a process that dies first leaves it for the next one to
// put back. What the modem never took is therefore never kept.
#pragma once

#include <filesystem>
#include <optional>

#include "rig/host/descriptor.h"
#include "rig/registry/registry.h"

namespace rig {

class FolderStore final : public ItemStore {
public:
    // A folder that is missing, or is a symbolic link, keeps nothing. Fresh files left by a writer that has died are
    // removed, and the writes that it never had confirmed are undone.
    explicit FolderStore(const std::filesystem::path& folder);
    // `shown` names the folder in what is said on standard error.
    FolderStore(Descriptor folder, std::string shown);

    std::optional<Bytes> load(const std::string& name) override;
    bool store(const std::string& name, std::span<const u8> bytes) override;
    void settle(bool taken) override;
    void set_aside(const std::string& name, const std::string& why, const std::string& suffix) override;

private:
    void remove_leftovers() const;
    Descriptor open_stored(const std::string& name);
    bool present(const std::string& name) const;
    std::optional<std::string> write_fresh(const std::string& name, std::span<const u8> bytes) const;
    std::optional<std::string> keep_old(const std::string& name) const;
    void put_back(const std::string& name, const std::string& old) const;
    bool sync_folder(const std::string& name) const;
    void complain(const std::string& name, const char* doing) const;

    Descriptor folder_;
    std::string shown_;
    mutable unsigned written_ = 0;
    struct Pending {
        std::string name, old;
    };
    std::optional<Pending> pending_;
};

}  // namespace rig
