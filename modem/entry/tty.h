// The tty driver: one port, whose operations act on the virtual UART through the device's port operations.
#pragma once

namespace k41 {

// Returns the kernel's result.
int raruzedize_register_tty();
void raruzedize_unregister_tty();

// Hands the tty as much of the controller's output as it will take; the rest stays in the UART.
void send_data_to_user();

// Has the tty's blocked writers woken.
void schedule_background_event();

}  // namespace k41
