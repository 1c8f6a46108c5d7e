// The proc file through which requests reach the persistence process, one at a time.
#pragma once

#include "modem/services/persist_packet.h"

namespace k41 {

// Returns 0 or an error.
int create_kovproc();
void detach_kovproc();

enum class PersistOutcome {
    no_process,  // nobody took the request
    failed,      // it was taken, and not answered in time or answered with a failure
    done,
};

// Sends the request in `packet` and leaves the answer there. A process that lets one request go unanswered counts as
// absent, and requests fail at once, until a process comes to read again.
PersistOutcome Exec_Linux_Persist(PersistPacket& packet);

// Tells the process to leave, and gives it 2 s to.
void kov_proc_shutdown();

}  // namespace k41
