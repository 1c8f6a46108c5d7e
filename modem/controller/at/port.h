// The ACU's port: two rings between the virtual UART and the command unit, and the hand-over of the terminal between
// the command unit and the data path.
#pragma once

#include "modem/common/types.h"

namespace k41::controller {

// From the terminal.
bool acu_rx_char(u8 c);  // false: the ring is full
u16 acu_from_num();      // these two first pull in what waits in the UART
u16 acu_from_free();
u8 acu_from_char();
void acu_from_clear();

// To the terminal.
void acu_to_char(u8 c);
u16 acu_to_free();  // these two first push out what the UART will take
u16 acu_to_num();
void acu_to_clear();
void acu_tx_int();
bool check_all_sent();
void acu_external_int();

// Both waits yield, and give up on a terminal that has stopped reading.
void acu_wait_dte_tx_empty();
void acu_wait_for_room();

// Who owns the terminal.
void acu_port_init();
void acu_io_enable();
void acu_io_disable();
void enable_acu_on_terminal();
void disable_acu_on_terminal();
void acu_halt();  // fax and voice take the terminal
void acu_restart();

inline bool acu_halted = false;

}  // namespace k41::controller
