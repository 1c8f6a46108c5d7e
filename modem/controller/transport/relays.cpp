/*
 * Switches the line relays and general I/O pins through two 8-bit ports. A relay is on when its
 * pin is low, so drive() takes the pins to pull low and the getters report those that read low.
 * The analogue front end decides which relays exist and whether a pin is driven both ways or left
 * to float. The hook relay also adjusts the task's run time and the off-hook indicator.
 */
#include "modem/controller/transport/relays.h"

#include "modem/controller/at/settings.h"
#include "modem/controller/line/line_services.h"
#include "modem/controller/transport/comm_ram_access.h"
#include "modem/controller/transport/indicators.h"
#include "modem/services/persistence.h"
#include "modem/services/runtime.h"

namespace k41::controller {
namespace {

struct GpioPort {
    CommRamRegister direction;  // set: an output
    CommRamRegister data;
    CommRamRegister mask;  // clear: writable

    // Makes `pins` outputs, with those in `low` pulled low and the others high.
    void drive(u8 pins, u8 low) const {
        // With pins 0x0C and low 0x04, bit 3 goes high and bit 2 low. Bits of `low` outside `pins`
        // have no effect, and other pins keep their state.
        change_register(direction, pins, true);
        change_register(mask, pins, false);
        change_register(data, pins & ~low, true);
        change_register(data, pins & low, false);
    }
    // The result has a bit set for each chosen pin that reads low, so nonzero means on for a
    // single relay.
    u8 low_among(u8 pins) const { return pins & ~get_register(data); }
};

constexpr GpioPort port_a{CommRamRegister::gpio_direction, CommRamRegister::relays, CommRamRegister::gpio_mask_a};
constexpr GpioPort port_b{CommRamRegister::gpio_direction_b, CommRamRegister::gpio_data_b,
                          CommRamRegister::gpio_mask_b};

constexpr u8 fast_dc_current_relay = 0x08;

void set_relay(u8 relay, bool on) { port_a.drive(relay, on ? relay : 0); }

// A discrete line interface pulls the pin low or lets it float.
void set_open_drain_relay(u8 relay, bool on) {
    // The data bit stays low in both states; the direction does the switching. As an output the
    // pin pulls low, as an input it floats.
    set_relay(relay, true);
    change_register(port_a.direction, relay, on);
}

const GpioPort& port_of(u8 pin) { return pin < 8 ? port_a : port_b; }
// Pin 10 is bit 2 of port B, mask 0x04.
u8 bit_of(u8 pin) { return static_cast<u8>(1 << pin % 8); }

}  // namespace

void set_run_time_for_hook(bool off_hook) {
    constexpr u32 on_hook_ms = 2, data_ms = 3, streaming_ms = 4;
    const bool streams = fax_class == FaxClass::class1 || fax_class == FaxClass::voice;
    // Off hook in any other fax class, the run time stays as last set.
    if (off_hook && !streams && fax_class != FaxClass::data) return;
    QMTTaskSetMinRunTime(!off_hook ? on_hook_ms : streams ? streaming_ms : data_ms);
}

void set_hook_relay(bool on) {
    set_relay(relay_bit::hook, on);
    set_run_time_for_hook(on);
    ModemLed(on, led::off_hook);
}

void set_voice_relay(bool on) { set_relay(relay_bit::voice, on); }
void set_spk_hs_relay(bool on) { set_relay(relay_bit::handset, on); }

void set_cid_relay(bool on) {
    // A silicon DAA has an on-hook receive path of its own.
    if (AFE_type != AfeType::silicon) set_relay(relay_bit::caller_id, on);
}

void set_shunt_relay(bool on) {
    // Other front ends have no shunt pin to switch here, so the call does nothing.
    if (AFE_type == AfeType::transformer) set_relay(relay_bit::shunt, on);
    if (AFE_type == AfeType::discrete) set_open_drain_relay(relay_bit::shunt, on);
}

void set_fast_DC_Current_relay(bool on) {
    if (AFE_type == AfeType::discrete) set_open_drain_relay(fast_dc_current_relay, on);
}

// The hook state comes from the line services, not from the pin as for the relays below.
bool get_hook_relay() { return sys_get_hook_state(); }
bool get_voice_relay() { return port_a.low_among(relay_bit::voice); }
bool get_spk_hs_relay() { return port_a.low_among(relay_bit::handset); }
bool get_cid_relay() { return port_a.low_among(relay_bit::caller_id); }
bool get_phone_relay() { return gpio_lpohd && port_a.low_among(relay_bit::local_phone); }

void DAA_set_relay(const RelayDescriptor& relays) {
    port_a.drive(relays.port_a_mask, relays.port_a_value);
    port_b.drive(relays.port_b_mask, relays.port_b_value);
}

bool relays_match(const RelayDescriptor& relays) {
    // Values list the pins that are low, as in DAA_set_relay. Mask 0x06 with value 0x02 matches
    // when bit 1 is low and bit 2 high; pins outside the mask are not compared.
    return port_a.low_among(relays.port_a_mask) == relays.port_a_value &&
           port_b.low_among(relays.port_b_mask) == relays.port_b_value;
}

void gpio_write(u8 pin, bool level) { port_of(pin).drive(bit_of(pin), level ? 0 : bit_of(pin)); }

bool gpio_read(u8 pin) {
    // Reading turns the pin into an input and leaves it so; the next gpio_write makes it an output
    // again.
    change_register(port_of(pin).direction, bit_of(pin), false);
    return !port_of(pin).low_among(bit_of(pin));
}

}  // namespace k41::controller
