// For a technician: the pump's memory and command mailbox, relays and pins, power states and test signals.
#include "modem/controller/commands/debug.h"

#include "modem/common/bytes.h"
#include "modem/controller/commands/country.h"
#include "modem/controller/commands/handlers.h"
#include "modem/controller/commands/test_signals.h"
#include "modem/controller/line/country_list.h"
#include "modem/controller/task/link_reports.h"
#include "modem/controller/transport/comm_ram_access.h"
#include "modem/controller/transport/command.h"
#include "modem/controller/transport/dsp_memory.h"
#include "modem/controller/transport/pump_commands.h"
#include "modem/controller/transport/pump_reset.h"
#include "modem/controller/transport/relays.h"
#include "modem/services/runtime.h"

namespace k41::controller {
namespace {

constexpr u32 words_per_line = 8;
constexpr u32 memory_bank_words = 0x10000;

u32 num_peek_display_bytes = words_per_line;  // in words, for all its name

// ---- Memory.

void show_memory(DspMemLocation from, u32 words) {
    constexpr char end_of_file = 0x1A;
    for (u32 shown = 0; shown < std::min(words, memory_bank_words) && !QMTTaskEnding(); shown += words_per_line)
        display_peek_data(from.address + shown, ReadDspMem(from + shown).payload);
    send_char(end_of_file);
}

void splat_D_question(const AtParameter& address) {
    show_memory({address.number, DspSpace::data}, num_peek_display_bytes);
}

void splat_P_question(const AtParameter& parameter) {
    const auto& list = parameter.list;
    if (!at_require(!list.empty() && list[0].position == 1)) return;
    show_memory({list[0].value, DspSpace::program},
                list.size() > 1 && list[1].value != 0 ? list[1].value : num_peek_display_bytes);
}

template <DspSpace space>
void write_memory(const AtParameter& parameter) {
    const auto& list = parameter.list;
    if (at_require(list.size() == 2)) WriteDspMem({list[0].value, space}, {static_cast<u16>(list[1].value)});
}

// ---- Raw commands.

PacketWaitMode wait_mode_for(u8 id) {
    using enum DpCommandId;
    constexpr auto is_query = one_of<raw(pram_read), raw(dram_read), raw(dram_read_bank1), raw(get_bit_rate),
                                     raw(get_mode), raw(get_v34_info), raw(get_version)>;
    constexpr auto is_unassigned_query = one_of<0x83, 0x89, 0x9D>;
    constexpr auto is_memory_access = between<0x08, 0x0F>;
    if (is_query(id) || is_unassigned_query(id)) return PacketWaitMode::data_reply;
    return is_memory_access(id) ? PacketWaitMode::none : PacketWaitMode::acknowledgement;
}

void splat_C_e(const AtParameter& parameter) {
    CramMailbox frame;
    if (!at_require(parameter.list.size() >= mailbox_header_size && parameter.list.back().position <= sizeof frame))
        return;
    for (const AtListItem& item : parameter.list) bytes_of(frame)[item.position - 1] = item.value;
    if (!at_require(frame.length <= mailbox_capacity)) return;

    const PacketWaitMode wait = wait_mode_for(frame.id);
    const Command command = Command(static_cast<DpCommandId>(frame.id)).bytes({frame.payload.data(), frame.length});
    // A pump that only acknowledges ends the wait too: then there is no reply to show, and the last one is not it.
    dsp_response_data = {};
    if (!at_require(send_pkt_to_dsp(command, wait) == SendResult::sent) || wait != PacketWaitMode::data_reply) return;
    if (dsp_response_data.id == raw(DpReplyId::none)) return;
    Text reply;
    for (u8 octet : bytes_of(dsp_response_data)
                        .first(mailbox_header_size + std::min<size_t>(dsp_response_data.length, mailbox_capacity)))
        reply << (reply.empty() ? "" : ",") << h_to_a(octet);
    output_response(reply);
}

void splat_acpi_equals(const AtParameter& state) {
    constexpr u32 d0 = 0, d3 = 3;
    if (state.number != d0 && state.number != d3) return;
    if (state.number == d0) {
        if (!mt_dsp_int_enabled()) mt_enable_dsp_int();
        modem_acpi_ring();
    }
    mt_SetPowerState(state.number == d0 ? PowerRequest::full_on : PowerRequest::sleep_until_ring);
    WriteDspMem(DspMem::acpi_state, {static_cast<u16>(state.number)});
}

// ---- Relays and pins.

// The last pin is an input only.
template <bool level>
void write_pin(const AtParameter& pin) {
    if (at_require(pin.number < gpio_pin_count - 1)) gpio_write(pin.number, level);
}

void splat_gpio_read(const AtParameter& pin) {
    if (at_require(pin.number < gpio_pin_count)) output_response(text_of(gpio_read(pin.number)));
}

template <auto... set_relay>
void set_relays(const AtParameter& on) {
    (set_relay(on.number == 1), ...);
}

void splat_r_question() {
    const auto state = [](bool on) { return on ? "ON" : "OFF"; };
    output_response(text_of("Hook: ", state(get_hook_relay()), "  Voice: ", state(get_voice_relay()),
                            "  CID: ", state(get_cid_relay()), "  SPK_HS: ", state(get_spk_hs_relay()),
                            "  LPOHD: ", state(get_phone_relay())));
}

void splat_question() {
    PutString(
        "\r\n \r\n"
        "DSP Debug AT Commands\r\n"
        "-------------------------------------------------\r\n"
        "at*acpi=n  - Set ACPI state (n=0 or 3)\r\n"
        "at*d?n     - Display Data RAM at n\r\n"
        "at*p?n     - Display Program RAM at n\r\n"
        "at*d=a,n   - Set Data RAM address a to value n\r\n"
        "at*p=a,n   - Set Program RAM address a to value n\r\n"
        "at*i?      - Display V.92 quick-connect data\r\n"
        "at*SDn     - Set num DSP bytes to display for AT*p and AT*d\r\n"
        "at*GPOSETn - Set GPIO n as an output with data value of 1\r\n"
        "at*GPOCLRn - Set GPIO n as an output with data value of 0\r\n"
        "at*GPIn    - Set GPIO n as an input and read its value\r\n"
        "at*rh      - Set hook relay (0 or 1)\r\n"
        "at*rv      - Set voice relay (0 or 1)\r\n"
        "at*rc      - Set CID relay (0 or 1)\r\n"
        "at*rs      - Set SPK/HS relay (0=SPKR or 1=HS)\r\n"
        "at*ra      - Set all relays (0 or 1)\r\n"
        "at*r?      - Get all relays state\r\n"
        "at*c=      - Read comma delimited ICD packet -> COMRAM\r\n"
        "at*tt      - Signal Level Test Command ... (Type AT*TT? for Help)\r\n");
}

using enum AtParamType;
constexpr AtEnding ends = AtEnding::semicolon_or_end;

// clang-format off
constexpr AtCommandEntry kessit_debug_commands[] = {
    {"*ACPI=",  splat_acpi_equals,                             byte},
    {"*D?",     splat_D_question,                              hex_dword},
    {"*D=",     write_memory<DspSpace::data>,                  hex_dword_list},
    {"*I?",     [] {}},
    {"*P?",     splat_P_question,                              hex_dword_list},
    {"*P=",     write_memory<DspSpace::program>,               hex_dword_list},
    {"*SD",     set_value<num_peek_display_bytes, 0xFFFFFFFF>, dword},
    {"*?",      splat_question},
    {"*GPOCLR", write_pin<false>,                              byte},
    {"*GPOSET", write_pin<true>,                               byte},
    {"*GPI",    splat_gpio_read,                               byte},
    {"*RH",     set_relays<set_hook_relay>,                    byte},
    {"*RV",     set_relays<set_voice_relay>,                   byte},
    {"*RC",     set_relays<set_cid_relay>,                     byte},
    {"*RS",     set_relays<set_spk_hs_relay>,                  byte},
    {"*RA",     set_relays<set_hook_relay, set_voice_relay, set_cid_relay, set_spk_hs_relay>, byte},
    {"*R?",     splat_r_question},
    {"*C=",     splat_C_e,                                     hex_byte_list, ends},
    {"*V",      modem_display_dsp_version},
    {"*TT?",    splat_TT_question},
    {"*TT",     splat_TT,                                      hex_byte},
    {"*NCRO",   Write_CountryInfo,                             none, ends},
    {"*NC?",    ast_NC_q,                                      none, ends},
    {"*NC=",    ast_NC,                                        byte, ends},
    {"*NC",     ast_NC,                                        byte, ends},
    {"*NP?",    ast_NP_q,                                      none, ends},
    {"*NP=",    ast_NP,                                        byte, ends},
};
// clang-format on

}  // namespace

void set_debug_commands(bool installed) { at_parser_install(kessit_debug_commands, installed); }

}  // namespace k41::controller
