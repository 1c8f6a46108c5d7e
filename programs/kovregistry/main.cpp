// The persistence process: answers one modem's requests from the files in its folder, until it is told to leave.
#include <cstdio>

#include "modem/common/bytes.h"
#include "rig/host/descriptor.h"
#include "rig/registry/folder_store.h"

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs("usage: kovregistry FOLDER    (a modem's folder, as k41 makes it)\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const rig::Descriptor modem = rig::connect_to(folder / k41::persist_file_name);
    if (!modem) {
        std::fprintf(stderr, "kovregistry: no modem is running in %s\n", folder.c_str());
        return 1;
    }

    rig::FolderStore items(folder);
    k41::PersistPacket packet;
    for (;;) {
        while (!modem.readable(std::chrono::hours(1))) {
        }
        if (!modem.read_all(k41::bytes_of(packet), rig::patience)) return 0;
        if (packet.command == k41::PersistCommand::shut_down) return 0;
        rig::answer_request(items, packet);
        if (!modem.write_all(k41::bytes_of(packet), rig::patience)) return 1;
    }
}
