// Starting a connection on the data pump: the modulations on offer, the connect command, and the loopback tests.
#pragma once

#include <array>
#include <string_view>

#include "modem/common/types.h"
#include "modem/cram/packets.h"

namespace k41::controller {

// The rates allowed in each direction, in bit/s.
struct RateWindow {
    u16 min_tx = 0;
    u16 max_tx = 0;
    u16 min_rx = 0;
    u16 max_rx = 0;
};

struct ModulationRow {
    std::string_view name;
    Modulation modulation;
    RateWindow rates;
    bool enabled = true;
};

namespace modulation_row {
enum Index : u8 { bell103, v21, v23, bell212, v22, v22bis, v32, v32bis, v34, v90, v92, count };
}

// clang-format off
inline constexpr std::array<ModulationRow, modulation_row::count> default_modulation_rows{{
    {"BELL103", Modulation::bell103, {  300,   300,   300,   300}},
    {"V21",     Modulation::v21,     {  300,   300,   300,   300}},
    {"V23C",    Modulation::v23,     {   75,  1200,    75,  1200}},
    {"BELL212", Modulation::bell212, { 1200,  1200,  1200,  1200}},
    {"V22",     Modulation::v22,     { 1200,  1200,  1200,  1200}},
    {"V22B",    Modulation::v22bis,  { 1200,  2400,  1200,  2400}},
    {"V32",     Modulation::v32,     { 4800,  9600,  4800,  9600}},
    {"V32B",    Modulation::v32bis,  { 4800, 14400,  4800, 14400}},
    {"V34",     Modulation::v34,     { 2400, 33600,  2400, 33600}},
    {"V90",     Modulation::v90,     { 2400, 33600, 28000, 57333}},
    {"V92",     Modulation::v90,     {24000, 56000, 28000, 57333}},
}};
// clang-format on

// +MS and +MA enable and disable its rows.
inline std::array<ModulationRow, modulation_row::count> modulation_mode_ass = default_modulation_rows;

// The first row of a modulation; row 0 when it has none.
constexpr modulation_row::Index mod_mode_to_mod_mode_ass_index(Modulation modulation) {
    for (u8 row = 0; row < modulation_row::count; ++row)
        if (default_modulation_rows[row].modulation == modulation) return modulation_row::Index{row};
    return modulation_row::bell103;
}

enum class ConnectType : u8 { data, fax };

// The call being prepared. Set the first two, then `determine_request_line_rates`, V.8, V.8bis and `modem_connect`.
inline ConnectType connect_type = ConnectType::data;
inline Modulation modulation_mode_requested = Modulation::bell103;
inline RateWindow requested_rates;

inline Modulation modulation_mode_negotiated = Modulation::bell103;
inline u16 ConnectionCounter = 0;
inline bool V92_Peer = false;  // the far end is a V.92 modem

// Fills `requested_rates` from +MS. False when that leaves no rate.
bool determine_request_line_rates();

void modem_connect();

// Sends the connect packets; again, with the modulation that V.8 chose, once CM and JM have been exchanged.
void mt_connect();

// The connect command that starts V.8bis ahead of a fax call, and the one for a call that begins as a voice call.
void V8bisModemConnect();
void v8_connect_packet();

// ---- Loopback tests.

inline bool digital_loopback_on = false;  // while set, a connected pump counts as PumpStatus::digital_loopback

void alb(bool originating, u16 rate, Modulation modulation);
void rdl_enable(bool on);
inline void set_digital_loopback(bool on) { digital_loopback_on = on; }

// Whether the far end has granted a remote digital loopback.
bool check_received_RDL();

}  // namespace k41::controller
