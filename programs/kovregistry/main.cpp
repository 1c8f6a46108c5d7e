// The persistence process: answers one modem's requests from the files in its folder, until it is told to leave.
//
// k41 hands it the folder itself as a descriptor, so that it works where k41 checked and never goes by the folder's
// name, which another could change; the name on its command line is for the reader.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "modem/common/bytes.h"
#include "rig/host/child.h"
#include "rig/host/descriptor.h"
#include "rig/host/proc_socket.h"
#include "rig/registry/folder_store.h"

int main(int argc, char** argv) {
    // It ends with the k41 that started it, so that none is left to write in a folder that another k41 may take. One
    // whose k41 has already gone finds no modem on the socket.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    struct stat status {};
    if (argc != 2 || argv[1][0] == '-' || fstat(rig::Child::handed_descriptor, &status) != 0 ||
        !S_ISDIR(status.st_mode)) {
        std::fputs("usage: kovregistry FOLDER 3<FOLDER    (a modem's folder, as k41 makes it, on descriptor 3)\n",
                   stderr);
        return 2;
    }
    rig::Descriptor folder(rig::Child::handed_descriptor);
    fcntl(folder.get(), F_SETFD, FD_CLOEXEC);
    const rig::Descriptor modem = rig::connect_inside(folder, k41::persist_file_name);
    if (!modem) {
        std::fprintf(stderr, "kovregistry: no modem is running in %s\n", argv[1]);
        return 1;
    }

    rig::FolderStore items(std::move(folder), argv[1]);
    k41::PersistPacket packet;
    for (;;) {
        while (!modem.readable(std::chrono::hours(1))) {
        }
        if (!modem.read_all(k41::bytes_of(packet), rig::patience)) return 0;
        if (packet.command == k41::PersistCommand::shut_down) return 0;
        // A write is in place before it is answered. It counts only if the modem takes the answer; one that it no
        // longer waits for is undone, and the modem goes on once that is settled.
        rig::answer_request(items, packet);
        auto receipt = rig::Receipt::dropped;
        const bool heard = modem.write_all(k41::bytes_of(packet), rig::patience) &&
                           modem.read_all({reinterpret_cast<std::uint8_t*>(&receipt), 1}, rig::patience);
        items.settle(heard && receipt == rig::Receipt::taken);
        if (!heard || !modem.write_all({&rig::settled, 1}, rig::patience)) return 1;
    }
}
