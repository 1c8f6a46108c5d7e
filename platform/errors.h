// What the kernel's entry points return when they fail.
#pragma once

namespace platform::error {

inline constexpr int not_permitted = -1;
inline constexpr int io = -5;
inline constexpr int would_block = -11;
inline constexpr int no_memory = -12;
inline constexpr int bad_address = -14;
inline constexpr int busy = -16;
inline constexpr int no_device = -19;
inline constexpr int invalid = -22;
inline constexpr int timed_out = -110;
inline constexpr int restart = -512;  // a signal arrived: the call is to be made again
inline constexpr int unknown_ioctl = -515;

}  // namespace platform::error
