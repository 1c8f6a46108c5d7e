// A file is the item's bytes and then their frame check sequence, as in an HDLC frame.
#include "rig/registry/folder_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "modem/common/bytes.h"
#include "modem/common/crc.h"
#include "rig/host/descriptor.h"

namespace rig {
namespace {

constexpr std::size_t check_size = 2;

bool write_to_disk(const std::filesystem::path& path, std::span<const u8> bytes) {
    const Descriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    return file && file.write_some(bytes) == bytes.size() && fsync(file.get()) == 0;
}

}  // namespace

std::optional<ItemStore::Bytes> FolderStore::load(const std::string& name) {
    Bytes bytes(sizeof(k41::PersistPacket) + check_size);
    bytes.resize(Descriptor(open((folder_ / name).c_str(), O_RDONLY | O_CLOEXEC)).read_some(bytes));
    if (bytes.size() <= check_size || k41::FrameCrc::of(bytes) != k41::hdlc_good_residue) return std::nullopt;
    bytes.resize(bytes.size() - check_size);
    return bytes;
}

bool FolderStore::set_aside(const std::filesystem::path& file) const {
    std::error_code error;
    std::filesystem::path aside = file.string() + ".damaged";
    for (int copy = 2; exists(aside, error); ++copy) aside = file.string() + ".damaged-" + std::to_string(copy);
    return rename(file.c_str(), aside.c_str()) == 0;
}

bool FolderStore::store(const std::string& name, std::span<const u8> bytes) {
    const std::filesystem::path file = folder_ / name, temporary = folder_ / (name + ".new");
    Bytes contents(bytes.begin(), bytes.end());
    contents.resize(bytes.size() + check_size);
    k41::store_le16(&contents[bytes.size()], ~k41::FrameCrc::of(bytes));

    const bool damaged = access(file.c_str(), F_OK) == 0 && !load(name);
    if (!write_to_disk(temporary, contents) || (damaged && !set_aside(file)) ||
        rename(temporary.c_str(), file.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return fsync(Descriptor(open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)).get()) == 0;
}

}  // namespace rig
