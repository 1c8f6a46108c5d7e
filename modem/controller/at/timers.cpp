// Divides the 10 ms tick into the ACU's slower clocks and runs what hangs on each.
#include "modem/controller/at/timers.h"

#include <atomic>

#include "modem/common/duration.h"
#include "modem/controller/at/events.h"
#include "modem/controller/at/idle.h"
#include "modem/controller/at/state.h"
#include "modem/controller/at/ties.h"
#include "modem/controller/controller_glue.h"
#include "modem/controller/datapath/coordinator.h"
#include "modem/controller/datapath/ports/line_port.h"
#include "modem/controller/fax/fax.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/uart.h"
#include "modem/services/runtime.h"

namespace k41::controller {
namespace {

std::atomic<u32> acu_10msec_timer{0};  // ticks that the pass has yet to apply
u8 ticks_this_second = 0;

void every_10_ms() {
    debounce_DTR();
    count_down({&timer1, &timer2, &timer3, &ATO_WatchdogTimer, &on_hk_status_timer, &cts_timer, &caller_id_timer,
                &time_between_reversals, &time_between_ringbursts});
    process_fax_timer();
    acu_ties_timer();
}

void every_100_ms() { system_timer(); }

void every_second() {
    if (dtr_timer1sec == 1 && !DTR_valid_up_flag) build_event(AcuEventType::v24, V24Change::dtr_off);
    count_down({&MOHTimer, &dtr_timer1sec});
    if (acu_state == AcuState::online || on_line_command) ++pound_ud.seconds_online;
}

}  // namespace

void acu_timer() {
    modem_timer();
    dte_timer();
    line_timer();
    UART_timer();
    ++acu_10msec_timer;
}

void process_acu_timer() {
    while (acu_10msec_timer != 0) {
        --acu_10msec_timer;
        ticks_this_second = (ticks_this_second + 1) % ticks(1_s);
        every_10_ms();
        if (ticks_this_second % ticks(100_ms) == 0) every_100_ms();
        if (ticks_this_second == 0) every_second();
    }
}

void init_acu_timers() {
    acu_10msec_timer = ticks_this_second = 0;
    timer1 = timer2 = timer3 = ATO_WatchdogTimer = on_hk_status_timer = cts_timer = caller_id_timer = 0;
    time_between_reversals = time_between_ringbursts = MOHTimer = dtr_timer1sec = 0;
}

void process_wait() {
    clm_tx_int();
    send_data_to_user();
    QMTTaskYield();
    process_acu_timer();
}

}  // namespace k41::controller
