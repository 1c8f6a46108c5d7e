#include "modem/services/persist_channel.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "modem/services/locks.h"
#include "modem/services/wrappers.h"
#include "platform/errors.h"
#include "platform/interrupt.h"
#include "platform/log.h"
#include "platform/proc.h"

namespace k41 {
namespace {

constexpr platform::Jiffies step_limit = platform::jiffies_per_second / 3;
constexpr NamedLock request_lock{down_exec_reg_sem, up_exec_reg_sem};

enum class Stage { idle, offered, taken, answered };

struct Channel {
    bool exists = false;
    platform::UserId owner = 0;
    bool process_absent = false;
    bool process_reading = false;
    Stage stage = Stage::idle;
    PersistPacket* packet = nullptr;
    platform::WaitQueue changed;
} channel;

constinit PersistPacket farewell{};

void enter(Stage stage) {
    channel.stage = stage;
    platform::wake_all(channel.changed);
}

// A process that comes to read, or is waiting in its read, is there again, whatever it or the last one did.
void come_back() {
    if (std::exchange(channel.process_absent, false)) platform::log("<6>K41: the persistence process is back\n");
}

// Anyone can take the name; only the module's owner has the user id as well.
bool caller_is_the_process() {
    return std::string_view(kCurrentComm()).starts_with(persist_process_name) &&
           platform::current_user() == channel.owner;
}

int kovproc_read(platform::File&, void* buffer, std::size_t count) {
    if (!caller_is_the_process()) return 0;
    if (count < sizeof(PersistPacket)) return platform::error::invalid;
    come_back();
    channel.process_reading = true;
    platform::wake_all(channel.changed);
    const bool offered = platform::wait_until(channel.changed, [] { return channel.stage == Stage::offered; });
    channel.process_reading = false;
    if (!offered) return platform::error::restart;
    if (!platform::copy_to_user(buffer, channel.packet, sizeof(PersistPacket))) return platform::error::bad_address;
    enter(Stage::taken);
    return sizeof(PersistPacket);
}

// An answer that nobody waits for any more is dropped, and the process is told so: a write that it answers then has
// been counted as failed, and must not be kept. What a short one leaves out reads as zeros.
int kovproc_write(platform::File&, const void* buffer, std::size_t count) {
    if (!caller_is_the_process()) return platform::error::not_permitted;
    if (channel.stage != Stage::taken) return platform::error::timed_out;
    *channel.packet = {PersistCommand::failed, {}};
    if (!platform::copy_from_user(channel.packet, buffer, std::min(count, sizeof(PersistPacket)))) {
        return platform::error::bad_address;
    }
    enter(Stage::answered);
    return 0;
}

constexpr platform::ProcOperations operations{
    .open = nullptr, .release = nullptr, .read = kovproc_read, .write = kovproc_write, .poll = nullptr};

// Returns how far the request got.
Stage exchange(PersistPacket& packet) {
    platform::wait_until(
        channel.changed, [] { return channel.process_reading; }, step_limit);
    channel.packet = &packet;
    enter(Stage::offered);
    if (platform::wait_until(
            channel.changed, [] { return channel.stage != Stage::offered; }, step_limit)) {
        platform::wait_until(
            channel.changed, [] { return channel.stage == Stage::answered; }, step_limit);
    }
    return std::exchange(channel.stage, Stage::idle);
}

PersistOutcome answer_locally(PersistPacket& packet, PersistCommand answer, PersistOutcome outcome) {
    packet.command = answer;
    return outcome;
}

}  // namespace

int create_kovproc() {
    channel = {};
    channel.owner = platform::current_user();
    channel.exists = platform::create_proc_file(persist_file_name, platform::owner_read_write, operations);
    return channel.exists ? 0 : platform::error::no_memory;
}

void detach_kovproc() {
    if (std::exchange(channel.exists, false)) platform::remove_proc_file(persist_file_name);
}

PersistOutcome Exec_Linux_Persist(PersistPacket& packet) {
    using enum PersistCommand;
    const PersistCommand command = packet.command;
    if (!platform::may_sleep()) return answer_locally(packet, failed, PersistOutcome::failed);

    const Guard guard(request_lock);
    if (command == shut_down) {
        channel.packet = &packet;
        channel.process_absent = true;
        enter(Stage::offered);
        return PersistOutcome::done;
    }
    if (command < read_image || command > spare_14) return answer_locally(packet, invalid, PersistOutcome::failed);
    if (channel.process_reading) come_back();
    if (channel.process_absent) return answer_locally(packet, failed, PersistOutcome::no_process);

    const Stage reached = exchange(packet);
    if (reached == Stage::answered) return packet.command == command ? PersistOutcome::done : PersistOutcome::failed;
    channel.process_absent = true;
    platform::log("<3>K41: the persistence process has not answered: settings are not stored until it is back\n");
    return answer_locally(packet, failed,
                          reached == Stage::taken ? PersistOutcome::failed : PersistOutcome::no_process);
}

void kov_proc_shutdown() {
    farewell.command = PersistCommand::shut_down;
    Exec_Linux_Persist(farewell);
    platform::sleep(2 * platform::jiffies_per_second);
    channel.stage = Stage::idle;
    channel.process_absent = false;
}

}  // namespace k41
