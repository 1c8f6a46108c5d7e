// The tty driver: one port, whose operations act on the virtual UART through the device's port operations.
#pragma once

namespace k41 {

// Returns the kernel's result.
int raruzedize_register_tty();
void raruzedize_unregister_tty();

}  // namespace k41
