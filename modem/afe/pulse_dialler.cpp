// The work item touches the dialler only under the pump's lock, and looks it up afresh after every yield; so the pump
// may delete it at any time.
#include "modem/afe/pulse_dialler.h"

#include <memory>

#include "modem/afe/afe.h"
#include "modem/common/duration.h"
#include "modem/services/locks.h"
#include "modem/services/wrappers.h"
#include "platform/interrupt.h"

namespace k41 {

struct PrecDialer {
    AFEContext* afe;
    int edgesLeft = 0;  // even before a break, odd before a make
    Duration break_time{}, make_time{};
    Duration next_edge{};
};

namespace {

PrecDialer* current_dialer = nullptr;
platform::Work pulse_dial_work{Precdialer_Task};

Duration SMGetSystemTimeIn1mics() {
    platform::TimeOfDay now;
    linux_gettimeofday(now);
    return now.seconds * 1_s + now.microseconds * 1_us;
}

// False when the digit is over.
bool make_edge_if_due() {
    const Guard guard(locks::mt_dsp);
    if (!current_dialer || current_dialer->edgesLeft == 0) return false;
    PrecDialer& dialer = *current_dialer;
    const Duration now = SMGetSystemTimeIn1mics();
    const bool breaking = dialer.edgesLeft % 2 == 0;
    const bool clock_set_back = dialer.next_edge - now > dialer.break_time + dialer.make_time;
    if (now < dialer.next_edge && !clock_set_back) return true;

    breaking ? AFEonHook(*dialer.afe) : AFEoffHook(*dialer.afe);
    dialer.next_edge = now + (breaking ? dialer.break_time : dialer.make_time);
    return --dialer.edgesLeft > 0;
}

}  // namespace

PrecDialer* CreatePrecDialer(AFEContext& afe) {
    auto* memory = static_cast<PrecDialer*>(k41::malloc(sizeof(PrecDialer)));
    return memory ? std::construct_at(memory, PrecDialer{&afe}) : nullptr;
}

void SetupPrecDialer(PrecDialer& dialer, int pulses, int breakMs, int makeMs) {
    dialer = {dialer.afe, 2 * pulses, breakMs * 1_ms, makeMs * 1_ms};
    current_dialer = &dialer;
    schedule_precdialer();
}

void DeletePrecDialer(PrecDialer* dialer) {
    if (dialer == current_dialer) current_dialer = nullptr;
    k41::free(dialer);
}

void Precdialer_Task() {
    while (make_edge_if_due()) linux_schedule();
}

void schedule_precdialer() { platform::schedule(pulse_dial_work); }
void cancel_precdialer() { platform::cancel(pulse_dial_work); }

}  // namespace k41
