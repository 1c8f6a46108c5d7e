// The DTE port: the host's side of the data path. Two rings, flow control each way, breaks towards the host and the
// escape sequence. "From" is from the host, "to" is to the host.
#pragma once

#include <span>

#include "modem/controller/datapath/link_types.h"

namespace k41::controller {

inline constexpr u16 data_port_size = 1024;
inline constexpr u16 data_port_xoff_mark = 896;
inline constexpr u16 data_port_xon_mark = 256;
inline constexpr u8 default_xon_char = 0x11;
inline constexpr u8 default_xoff_char = 0x13;

enum class DteMode : u8 { acu = 1, data = 2, fax = 3, voice = 4, v80 = 5 };

// The values are those of +IFC.
enum class DteFlow : u8 { none = 0, xon_xoff = 1, hardware = 2, both = 3 };
constexpr bool uses_xon_xoff(DteFlow flow) { return flow == DteFlow::xon_xoff || flow == DteFlow::both; }
constexpr bool uses_hardware_flow(DteFlow flow) { return flow == DteFlow::hardware || flow == DteFlow::both; }

struct DteSettings {
    DteFlow dte_flow = DteFlow::none;    // how the host stops the modem: XOFF or RTS
    DteFlow modem_flow = DteFlow::none;  // how the modem stops the host: XOFF or CTS
    bool pass_flow_characters = false;   // the host's XON and XOFF are data as well
    u8 escape_char = '+';
    u8 guard_time = 50;  // 20 ms units
};

extern DteMode dte_mode;
extern bool acu_enabled;     // the AT command unit has the host
extern bool v80_online_cmd;  // and took it from V.80
extern bool fax_dte_enabled;
extern bool voice_dte_enabled;
extern DteFlow dte_to_modem_flow_cntl;
extern u8 dte_to_modem_xon_char;
extern u8 dte_to_modem_xoff_char;

void dte_port_init();
void dte_init(const DteSettings& settings);
void dte_reconfigure(const DteSettings& settings);
void v80_dte_init(DteFlow dte_flow, DteFlow modem_flow);
void dte_conf_ITF_flow(u16 xoff, u16 xon);
void dte_enable();
void dte_disable();
// Around the AT command unit's use of the host. What the rings hold is kept for the return to data.
void dte_start_clamp();
void dte_end_clamp();

// From the controller runtime. The three receivers return false when the ring is full.
bool dte_rx_char(u8 byte);
bool fax_rx_char(u8 byte);
bool voice_dte_rx_char(u8 byte);
// True while each byte from the host is stored as it comes, so that dte_rx_block may take them a block at a time.
bool dte_rx_plain();
void dte_rx_block(std::span<const u8> bytes);  // no more than dte_from_free(), and only while dte_rx_plain()
void dte_tx_int();
void dte_external_int();
// Only the tests call the next: a pseudo-terminal carries no breaks, and a tty with a break line would call it.
void dte_special_int();  // a break from the host has begun or ended
void dte_timer();        // every 10 ms
void dte_check_rx_resume();
bool dte_rx_stopped();  // the host has been told to stop, or is about to be
void dte_rx_resume();

u16 dte_from_num();
u16 dte_from_free();
u8 dte_from_char();
// As dte_from_char gives them, for a taker that may leave some: they stay in the ring until dropped.
u16 dte_from_look(std::span<u8> bytes);
void dte_from_drop(u16 count);
void dte_from_clear();

u16 dte_to_num();
u16 dte_to_free();  // first moves bytes on to the host; 0 while the AT command unit has it
void dte_to_char(u8 byte);
u16 dte_to_block(std::span<const u8> bytes);  // the number taken
void dte_to_clear();
void dte_to_break(BreakType type, u8 length);  // 10 ms units

void dte_cts_on();
void dte_cts_off();
// No caller here for these two: the AT command unit sets DSR through set_dte_dsr.
void dte_dsr_on();
void dte_dsr_off();

// What the host has sent since a third escape character.
u16 ties_from_num();
u8 ties_from_char();
void ties_from_clear();

struct DteInfo {
    static constexpr u16 size = data_port_size;
    static constexpr u16 xoff_min = 614, xoff_max = 819, xon_min = 204, xon_max = 409;  // the limits of +ITF
    u16 xoff, xon;
    u16 rx_count, tx_count;
};
DteInfo dte_info();

void fax_dte_init(DteFlow dte_flow, DteFlow modem_flow);
void fax_dte_reset();
// No caller here for these two or fax_dte_info: a fax engine would hold output to the host with them, as an XOFF does.
void fax_dte_tx_suspend();
void fax_dte_tx_resume();
bool fax_dte_flowed_on();  // true once after each XON from the host
DteInfo fax_dte_info();

void voice_dte_init(DteFlow dte_flow, DteFlow modem_flow);
void voice_dte_reset();
// No caller here for the next three: the voice stream keeps its own limits, and no mode here enters vcv's byte stream.
DteInfo voice_dte_info();
void vcv_dte_init(DteFlow dte_flow, DteFlow modem_flow);
void vcv_dte_reset();

}  // namespace k41::controller
