// The V.42 control: chooses among LAPM, MNP and speed buffering, falls back from one to the next, and passes the
// coordinator's calls on to whichever is running.
#pragma once

#include <span>

#include "modem/controller/datapath/link_types.h"

namespace k41::controller {

enum class LapmTestStatus : u8;

extern DataLinkMode v42_current_mode;
extern bool v42_idle_flag;

void v42_init(const DataLinkParameters& parameters);
void v42_reconfigure(const DataLinkParameters& parameters);
bool v42_start(LinkStart how);  // false: nothing to start, or already running
DataLinkStatus v42_bg();
void v42_timer();  // every 100 ms
void v42_idle();
void v42_halt(LinkHalt how);
void v42_reset();

bool v42_tbrk(u8 length, u16 characters_before);  // true: destructive
void v42_falling_back_to_speed();

DataLinkInfo v42_read_info();
DataLinkInfo v42_info();  // as `v42_read_info`, then restarts the error and frame counters

// A loopback test over the link, by LAPM's TEST frames; without LAPM there is none, and the status says so.
LapmTestStatus v42_test(std::span<const u8> data);
LapmTestStatus v42_test_status();

bool IsV42Connected();
unsigned lapm_get_ack_num();  // I frames sent and not yet acknowledged
bool lapm_rx_draining();      // the link has ended and +ETBM's time for delivering what it received is running

}  // namespace k41::controller
