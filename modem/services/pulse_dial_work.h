// The work item in which dial pulses are timed, outside the pump's block pass.
#pragma once

namespace k41 {

// Queues Precdialer_Task.
void schedule_precdialer();

}  // namespace k41
