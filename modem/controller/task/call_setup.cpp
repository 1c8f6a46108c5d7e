/*
 * Works out which modulation and rate the pump should start with and sends it the connect command.
 * determine_request_line_rates fills requested_rates, which the planning functions read and may
 * narrow, so it belongs before modem_connect. modem_connect resets the negotiated modulation and
 * sets the task state, then hands over to mt_connect. mt_connect plans from the modulation
 * negotiated by then and from how far V.8 has come, so running it again can give a different plan.
 */
#include "modem/controller/task/call_setup.h"

#include <algorithm>

#include "modem/controller/at/registers.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/datapath/ports/v8_octets.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/task/quick_connect.h"
#include "modem/controller/task/rates.h"
#include "modem/controller/task/v8.h"
#include "modem/controller/task/v8bis.h"
#include "modem/controller/transport/command.h"
#include "modem/controller/transport/pump_commands.h"
#include "modem/services/wrappers.h"

namespace k41::controller {
namespace {

// What the pump is told to run.
struct Plan {
    Modulation modulation;
    u16 rate;
};

constexpr u8 bit_if(bool condition, u8 bit) { return condition ? bit : 0; }

// The modulations before V.34 have one rate for both directions.
Plan plan_symmetric(Modulation modulation) {
    // The cap comes from the default table, not from the configured one in modulation_mode_ass.
    const u16 fastest = default_modulation_rows[mod_mode_to_mod_mode_ass_index(modulation)].rates.max_rx;
    const u16 rate = std::min({requested_rates.max_tx, requested_rates.max_rx, fastest});
    // The higher of the two minimums counts, but never above the chosen rate. With minimums of 300
    // and 1200, maximums of 33600 and a row limit of 2400, the window is 1200 to 2400. With a
    // minimum of 4800 it is 2400 to 2400.
    const u16 slowest = std::min(std::max(requested_rates.min_tx, requested_rates.min_rx), rate);
    modem_update_rate_seq(modulation, {slowest, rate, slowest, rate});
    return {modulation, rate};
}

// Until V.8 has agreed on more, the pump is given what to use should the far end have no V.8.
Modulation best_legacy_modulation() {
    using namespace modulation_row;
    // The order is the preference: the first enabled row wins, and Bell 103 is the answer when
    // none is enabled.
    for (Index row : {v32bis, v32, v22bis, v22, bell212, v23, v21})
        if (modulation_mode_ass[row].enabled) return modulation_mode_ass[row].modulation;
    return Modulation::bell103;
}

// Changes requested_rates itself, so the lower limits hold for later planning too. A minimum in
// the PCM range is replaced as well, since V.34 could not meet it, and is kept from rising above
// the new maximum.
void bring_rates_down_to_v34() {
    constexpr u16 slowest_pcm_rate = 28000;
    RateWindow& rates = requested_rates;
    rates.max_rx = v34_rate_at_most(rates.max_rx);
    rates.max_tx = v34_rate_at_most(rates.max_tx);
    if (rates.min_rx >= slowest_pcm_rate)
        rates.min_rx = std::min<u16>(v34_rate_at_most(rates.min_rx + rate_step), rates.max_rx);
}

// S119 takes away symbol rates, slowest first, with their carriers and their pre-emphasis bits.
void limit_v34_symbol_rates(u8 steps) {
    struct Step {
        u8 carriers;
        u8 symbol_rate;
    };
    constexpr Step removed[] = {{0x01, 0x02}, {0x02, 0x04}, {0x18, 0x08}, {0x60, 0x10}, {0x84, 0x20}};
    Step allowed{0xFF, 0xFF};
    // With 2 steps the first two entries go: the carriers become 0xFC and the symbol rates 0xF9. A
    // value above 5 removes nothing.
    for (const Step& step : std::span(removed).first(steps <= std::size(removed) ? steps : 0)) {
        allowed.carriers &= ~step.carriers;
        allowed.symbol_rate &= ~step.symbol_rate;
    }
    send_pkt_to_dsp(Command(DpCommandId::v34_configure,
                            {allowed.carriers, 0x21, 0x7F, 0x75, allowed.symbol_rate, 0x01, 0x07, 0x00}));
}

Plan plan_after_v8(Modulation modulation) {
    // V.8 settled on less than the V.90 that was asked for, so the window must shrink before it is
    // used below.
    if (modulation_mode_requested == Modulation::v90 && modulation != Modulation::v90) bring_rates_down_to_v34();
    // Relies on the order of the enumeration, in which the older modulations come before V.34.
    if (modulation < Modulation::v34) return plan_symmetric(modulation);

    const RateWindow& rates = requested_rates;
    modem_update_rate_seq(modulation, rates);
    if (s[sreg::v34_symbol_rates] != 0) limit_v34_symbol_rates(s[sreg::v34_symbol_rates]);
    if (modulation == Modulation::v90) return {modulation, rates.max_rx};
    // The plan has room for one rate, while the window given above covers both directions. It is
    // the faster maximum, unless one direction is limited to a single rate_step, which then
    // decides.
    const auto [slower, faster] = std::minmax(rates.max_tx, rates.max_rx);
    return {modulation, slower == rate_step ? slower : faster};
}

Plan plan_call() {
    constexpr u16 fax_rate = 19200;
    const Modulation modulation = modulation_mode_negotiated;
    if (connect_type == ConnectType::fax) return {modulation, fax_rate};
    // V.8 is undecided when it is off, or when it is to run and has not begun. V.34 and above are
    // then not announced, and the best older modulation is sent in their place.
    const bool v8_undecided = !v8_enabled || (v8_running && !v8_has_begun());
    if (modulation >= Modulation::v34 && v8_undecided) return plan_symmetric(best_legacy_modulation());
    return CM_JM_received ? plan_after_v8(modulation) : plan_symmetric(modulation);
}

u8 start_bits() {
    // An answerer stays in V.8bis until that hands over.
    const bool may_start = sr14::originating || !V8bis_Status.active;
    return raw(calling_tone) | bit_if(sr14::originating, start_bit::originate) |
           bit_if(may_start && automode, start_bit::automode) | bit_if(may_start && v8_running, start_bit::v8) |
           bit_if(connect_type == ConnectType::fax, start_bit::fax) | bit_if(V8bis_Status.active, start_bit::v8bis);
}

bool v23_sends_75() {
    constexpr u16 backward_channel = 75;
    // V.23 is asymmetric, so one side has to take the 75 bit/s channel. A transmit limit of 75
    // settles it first, then a receive limit of 75 gives the channel to the far end, and otherwise
    // the originator sends on it.
    return ms_max_tx_rate == backward_channel || (ms_max_rx_rate != backward_channel && sr14::originating);
}

u8 option_bits(Modulation modulation) {
    // The originator reports a received JM and the answerer a received CM, the menu that each side
    // gets from the other in V.8.
    const bool menus_exchanged = CM_JM_received && v8_enabled;
    const bool is_v32 = modulation == Modulation::v32 || modulation == Modulation::v32bis;
    // The V.23 bit is also set for all other modulations. Only a V.23 call that does not send at
    // 75 clears it.
    return bit_if(menus_exchanged, sr14::originating ? option_bit::jm_received : option_bit::cm_received) |
           bit_if(modulation != Modulation::v23 || v23_sends_75(), option_bit::v23_sends_75) |
           bit_if(retrain_enabled, option_bit::retrain) | bit_if(is_v32 && trellis, option_bit::trellis);
}

u8 v92_flags() {
    const bool short_phase2_disabled = V92_quick_connect & 1;  // +PQC 1 and 3
    // V92_PCM_upstream counts the other way round: 0 turns the upstream flag on, as in alb.
    return bit_if(V92_ms_mode_active, connect_flag::v92) | bit_if(FRStatus.active, connect_flag::quick_connect) |
           bit_if(FRStatus.reconnecting, connect_flag::reconnect) |
           bit_if(FRStatus.profile_mismatch, connect_flag::line_matched) |
           bit_if(FRStatus.profile_mismatch && !short_phase2_disabled, connect_flag::short_phase2) |
           bit_if(FRStatus.severe_mismatch, connect_flag::slots_matched) |
           bit_if(V92_ms_mode_active && V92_PCM_upstream == 0, connect_flag::pcm_upstream);
}

}  // namespace

bool determine_request_line_rates() {
    const RateWindow& limits = modulation_mode_ass[mod_mode_to_mod_mode_ass_index(ms_mode)].rates;
    // A maximum of 0 stands for the limit of the selected modulation, while a minimum of 0 stays
    // 0. requested_rates is overwritten even when the result is false, as with a minimum of 9600
    // and a maximum of 4800.
    requested_rates = {ms_min_tx_rate, ms_max_tx_rate ? ms_max_tx_rate : limits.max_tx, ms_min_rx_rate,
                       ms_max_rx_rate ? ms_max_rx_rate : limits.max_rx};
    return requested_rates.min_tx <= requested_rates.max_tx && requested_rates.min_rx <= requested_rates.max_rx;
}

void modem_connect() {
    modulation_mode_negotiated = modulation_mode_requested;
    last_tx_bit_rate = last_rx_bit_rate = 0;
    // Done before mt_connect, so the offset is requested ahead of the connect command.
    if (modulation_mode_requested == Modulation::v90) download_v90_timing_offset();
    if (connect_type == ConnectType::fax) {
        modem_state = sr14::originating ? ModemTaskState::fax_originating : ModemTaskState::fax_answering;
    } else {
        // Counts data calls only.
        ++ConnectionCounter;
        modem_state = sr14::originating ? ModemTaskState::originating : ModemTaskState::answering;
    }
    mt_connect();
}

void mt_connect() {
    set_diagnostic_phase(diag_mode::connecting);
    // Planning can itself send the V.34 configuration, which therefore goes out ahead of the
    // connect command.
    const Plan plan = plan_call();
    KdPrintf("modem task: connect, modulation %d at %d bit/s", raw(plan.modulation), plan.rate);
    // The first byte is shared: the rate code sits at the bottom and the clock source starts at
    // bit 6.
    send_pkt_to_dsp(Command(DpCommandId::connect)
                        .byte(raw(translate_to_dsp_line_rate(plan.rate)) | sr27::clock_source.bits() << 6)
                        .byte(plan.modulation)
                        .byte(start_bits())
                        .byte(option_bits(plan.modulation))
                        .word(v92_flags()));
    reset_link_supervision();
    update_modem_status();
}

void V8bisModemConnect() {
    // The originate bit follows the role found in V.8bis, not the S14 setting that start_bits
    // uses. Rate and modulation are left at 0.
    const u8 start = start_bit::v8bis | bit_if(V8bis_Status.heard_initiating, start_bit::originate);
    send_pkt_to_dsp(Command(DpCommandId::connect, {0, 0, start, 0, 0, 0}));
}

// The far end's call indicator may come at any time in the conversation, so the pump listens without limit.
void v8_connect_packet() {
    send_pkt_to_dsp(Command(DpCommandId::connect, {raw(RateCode::bps14400), raw(Modulation::v32bis), start_bit::v8, 0,
                                                   connect_flag::reconnect, 0}));
}

void alb(bool originating, u16 rate, Modulation modulation) {
    // Keeps the modulation that was asked for, even when the pump is given V.92 or V.34 in place
    // of V.90 below.
    modulation_mode_negotiated = modulation;
    if (modulation == Modulation::v90) {
        // The only PCM signal that this end can send, and so hear, is V.92's upstream.
        modulation = V92_ms_mode_active && V92_PCM_upstream == 0 ? Modulation::v92 : Modulation::v34;
        if (modulation == Modulation::v34) rate = v34_rate_at_most(rate);
    }
    send_pkt_to_dsp(Command(DpCommandId::analog_loopback, {raw(translate_to_dsp_line_rate(rate)), raw(modulation),
                                                           bit_if(originating, start_bit::originate), 0}));
    // Loopback goes straight to online, without the connecting states that modem_connect sets.
    modem_state = ModemTaskState::online;
}

void rdl_enable(bool on) { send_pkt_to_dsp(Command(DpCommandId::remote_loopback, {on, 0})); }

bool check_received_RDL() { return read_dsp_modem_status_reg() & status_bit::remote_loopback; }

}  // namespace k41::controller
