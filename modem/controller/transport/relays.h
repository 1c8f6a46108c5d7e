// The line interface's relays and general-purpose pins, which the pump presents as two active-low GPIO ports.
#pragma once

#include "modem/common/types.h"
#include "modem/controller/line/country_record.h"

namespace k41::controller {

void set_hook_relay(bool on);
void set_voice_relay(bool on);
void set_spk_hs_relay(bool on);
void set_cid_relay(bool on);
// No caller here for these two: they serve line code that shapes the loop's DC current, on front ends with the relays.
void set_shunt_relay(bool on);
void set_fast_DC_Current_relay(bool on);

bool get_hook_relay();
bool get_voice_relay();
bool get_spk_hs_relay();
bool get_cid_relay();

// Whether the local telephone is off hook; false unless its detection is enabled.
bool get_phone_relay();

// Sets the relays that the descriptor's masks select, and tells whether they stand so.
void DAA_set_relay(const RelayDescriptor& relays);
bool relays_match(const RelayDescriptor& relays);

// Pins 0 to 7 are port A and 8 to 15 port B.
inline constexpr u8 gpio_pin_count = 16;
void gpio_write(u8 pin, bool level);
bool gpio_read(u8 pin);

// Lets the pass run for longer between yields while the line is off hook.
void set_run_time_for_hook(bool off_hook);

}  // namespace k41::controller
