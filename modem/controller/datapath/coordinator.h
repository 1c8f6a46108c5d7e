// The narrow interface through which the AT command unit starts, watches, reconfigures and stops the data path.
#pragma once

#include "modem/controller/datapath/link_types.h"
#include "modem/controller/datapath/ports/dte_port.h"

namespace k41::controller {

enum class OperatingMode : u8 { normal = 0, direct = 1, error_control = 2, v80 = 4 };

extern OperatingMode operating_mode;
extern DataLinkStatus system_status;
extern DataLinkStatus last_status;  // set to `unreported` to have the next status posted whatever it is
extern bool V9xMinimalConnectRate;
extern bool V9xMinimalConnectRateEnable;

// While set, a break from the host abandons a link that is being set up, for direct mode. No command sets it.
inline bool slU = false;

void system_set_parameters();  // derives the link's parameters from the AT settings
void system_init();            // when a data connection comes up
void system_init_test_link();  // instead, for a loopback test
void system_start(LinkStart how);
void system_bg();     // once per controller pass; posts status changes to the AT command unit
void system_timer();  // every 100 ms
void system_reconfigure();
void system_set_line_baud();
void system_idle();
void system_halt(LinkHalt how);
void system_reset();
DataLinkInfo system_info();  // also restarts the error and frame counters
bool RunningV80Mode();

// The present AT settings as `dte_init` and `dte_reconfigure` take them.
DteSettings system_dte_settings();

// Lengths are in 10 ms units; 0 asks for the configured length.
void system_send_break(u8 length);
bool system_rcv_terminal_break(u8 length, u16 characters_before);  // true: the host's waiting data is to be discarded
u16 system_send_long_space_disc();                                 // the time to wait, in 10 ms ticks
void system_rcv_line_break();
bool system_rcv_escape();  // false when escapes are disabled

}  // namespace k41::controller
