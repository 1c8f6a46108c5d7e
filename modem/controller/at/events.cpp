// The queue is touched only inside the controller pass, so it needs no lock.
#include "modem/controller/at/events.h"

#include "modem/common/ring.h"

namespace k41::controller {
namespace {

constinit Ring<AcuEvent, 20> event_que;

}  // namespace

void build_event(AcuEventType type, u8 param) { event_que.push({type, param}); }

void init_event_que() { event_que.clear(); }

std::optional<AcuEvent> dq_event() {
    if (event_que.empty()) return std::nullopt;
    return event_que.pop();
}

}  // namespace k41::controller
