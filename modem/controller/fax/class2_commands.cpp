// The two classes set the same things under different names; class 2 answers in decimal, class 2.0 in hexadecimal.
// One line of a table here makes all the rows of a command: its range, its setting or action, and its query.
#include "modem/controller/fax/class2_commands.h"

#include "modem/controller/commands/handlers.h"
#include "modem/controller/datapath/ports/dte_port.h"
#include "modem/controller/fax/fax.h"
#include "modem/controller/fax/host.h"
#include "modem/controller/fax/reports.h"
#include "modem/controller/fax/sender.h"

namespace k41::controller {
namespace {

using enum OnRefusal;
using Settings = Class2Settings;

// ---- Answers.

void answer(std::string_view text) { write_to_host(text_of("\r\n", text, "\r\n")); }

template <Literal text>
void say() {
    answer(text.characters);
}

template <auto&... values>
void in_decimal() {
    answer(comma_list(values...));
}

template <auto&... values>
void in_hex() {
    answer(comma_list(hex(values, 0)...));
}

// The parameters are bound by reference, so a handler fixed in the table at compile time still
// reads what the object holds when the host asks.
template <auto& parameters>
void show_parameters() {
    answer(parameter_list(parameters));
}

// The ranges follow the order VR, BR, WD, LN, DF, EC, BF, ST in which set_parameters takes them.
// EC and BF shrink to (0) without error correction, because needs_ECM then refuses anything else.
void show_parameter_ranges() {
    answer(text_of("(0-1),(0-5),(0-4),(0-2),(0-3),", fax2_ECM_installed() ? "(0-1),(0-1)" : "(0),(0)", ",(0-7)"));
}

// ---- Actions.

bool in_session() { return fax2.step != nullptr; }

template <HostCommand command, FaxData direction>
void transfer() {
    if (!at_require(in_session())) return;
    fax2.host_command = command;
    acu_connect_fax(direction);
}

constexpr auto plus_FDT = transfer<HostCommand::FDT, FaxData::from_host>;
constexpr auto plus_FDR = transfer<HostCommand::FDR, FaxData::to_host>;

// awaiting_FET is tested first, so a command that comes at the wrong time leaves post_page alone.
// A value above 2 is refused by assign and opens no data path.
void plus_FET_e(const AtParameter& message) {
    if (at_require(awaiting_FET()) && assign(fax2.post_page, message.number, between<0, 2>))
        transfer<HostCommand::FET, FaxData::from_host>();
}

// With no fax connected the command returns without a refusal. Otherwise the data path is detached
// before the call is ended. Both +FK and +FKS come here.
void plus_FK() {
    if (!fax_connected) return;
    acu_connect_fax(FaxData::none);
    disconnect(HangupStatus::aborted_by_host);
}

// ---- Settings.

template <u32 highest>
bool needs_ECM(u32 value) {
    // 0 switches the feature off and passes in any build. With highest at 2, a 2 passes only where
    // error correction is installed; with highest at 1 it is refused everywhere.
    return value == 0 || (value <= highest && fax2_ECM_installed());
}

template <u32 highest_EC>
bool set_parameters(T30Parameters& p, const AtParameter& list) {
    return set_list(list, keep_earlier,
                    {{p.VR, between<0, 1>},
                     {p.BR, between<0, fastest_fax_BR>},
                     {p.WD, between<0, 4>},
                     {p.LN, between<0, 2>},
                     {p.DF, between<0, 3>},
                     {p.EC, needs_ECM<highest_EC>},
                     {p.BF, needs_ECM<1>},
                     {p.ST, between<0, 7>}});
}

template <u32 highest_EC>
void set_capabilities(const AtParameter& list) {
    // The copy replaces the whole offer, so anything set earlier by +FDIS or +FIS is lost; an
    // offer that differs from the capabilities must be given after them.
    if (set_parameters<highest_EC>(fax2_settings.capabilities, list))
        fax2_settings.session = fax2_settings.capabilities;
}

template <u32 highest_EC>
void set_offer(const AtParameter& list) {
    set_parameters<highest_EC>(fax2_settings.session, list);
}

// The parser hands over the string with both of its quotes.
std::string_view unquoted(const AtParameter& parameter) {
    // The text must hold at least the two quotes, or the length would wrap round. An empty quoted
    // string has size 2 and gives an empty view; "AB" has size 4 and gives 2 characters.
    const std::string_view text = parameter.text;
    return {text.data() + 1, text.size() - 2};
}

template <Text& identity>
void set_identity(const AtParameter& quoted) {
    // 20 characters still fit; with 21 the command is refused and the identity becomes empty
    // rather than keeping its former value.
    identity = at_require(unquoted(quoted).size() <= Settings::identity_size) ? text_of(unquoted(quoted)) : Text();
}

// A long frame is given in several commands, each adding to the last.
void plus_FNS_e(const AtParameter& quoted) {
    Text& digits = fax2_settings.non_standard;
    for (char c : unquoted(quoted)) {
        // Spaces may separate the digits. Once 180 are held, further characters are skipped
        // without a refusal, whatever they are.
        if (c == ' ' || digits.size() == Settings::non_standard_digits) continue;
        // Lower-case hexadecimal is refused. The return leaves the digits before it in place:
        // "12a4" adds 1 and 2.
        if (!at_require(digit_value(c, 16) && c == to_upper(c))) return;
        digits << c;
    }
    // An empty string clears the frame, and the short circuit keeps it from being refused. An odd
    // total is refused and clears everything, digits from earlier commands included, since two
    // digits make an octet.
    if (unquoted(quoted).empty() || !at_require(digits.size() % 2 == 0)) digits = {};
}

// Error correction has no use for the responses that ask for retraining.
template <PageStatus highest>
void set_page_status(const AtParameter& parameter) {
    const auto status = static_cast<PageStatus>(parameter.number);
    // With error correction only 1 and 5 go further. A number out of range may pass here once cast
    // to the enum's eight bits, so assign below tests the number itself.
    if (!at_require(!fax2.negotiated.EC || status == PageStatus::mcf || status == PageStatus::pip)) return;
    // Only an accepted 4 or 5 asks for an interrupt. In class 2 the highest is rtp, 3, so there
    // the request cannot be made by this command.
    if (assign(fax2.page_status, parameter.number, between<1, raw(highest)>) && status >= PageStatus::pin)
        fax2.local_interrupt = true;
}

void plus_FNR_e(const AtParameter& list) {
    FaxReporting& r = fax2_settings.reporting;
    constexpr Accepts flag = between<0, 2>;
    set_list(list, keep_earlier,
             {{r.remote_capabilities, flag}, {r.negotiated, flag}, {r.identities, flag}, {r.non_standard, flag}});
}

void plus_FCQ20_e(const AtParameter& list) {
    // A place for the second value, which must be 0 and is then dropped; +FCQ? answers that
    // position with a fixed 0.
    bool check_sent_pages = false;
    set_list(list, keep_earlier, {{fax2_settings.check_quality, between<0, 1>}, {check_sent_pages, one_of<0>}});
}

// A refused value does not keep the rest of the list from being taken.
void plus_FRQ_e(const AtParameter& list) {
    QualityLimits& limits = fax2_settings.quality_limits;
    for (const AtListItem& item : list.list) {
        // Each value goes to set_list as a list of its own, so a refusal ends only that one: with
        // 101,5 the first is refused and the second still reaches bad_run, as the item brings its
        // position along.
        AtParameter one = list;
        one.list = {&item, 1};
        set_list(one, keep_earlier, {{limits.good_percent, between<0, 100>}, {limits.bad_run, any_value}});
    }
}

void plus_FFC_e(const AtParameter& list) {
    for (const AtListItem& conversion : list.list) at_require(conversion.position <= 4 && conversion.value == 0);
}

// ---- The rows of one command.

using enum AtParamType;

template <Literal name, Literal suffix>
constexpr auto spelling = [] {
    // Both literals end in a null, and the suffix is copied over the one that ends the name: "+FK"
    // and "=?" take 4 and 3 bytes, the result 6. It has static storage, so table entries can point
    // to it.
    std::array<char, sizeof name + sizeof suffix - 1> text{};
    std::ranges::copy(suffix.characters, std::ranges::copy(name.characters, text.begin()).out - 1);
    return text;
}();

template <Literal name, Literal suffix>
constexpr AtCommandEntry row(AtHandler handler, AtParamType type = none) {
    // The suffix is part of the comparison, so only setting +FCR may do without the semicolon; its
    // two queries end like the other rows.
    const bool lenient = std::string_view(spelling<name, suffix>.data()) == "+FCR=";
    return {spelling<name, suffix>.data(), handler, type,
            lenient ? AtEnding::optional_semicolon : AtEnding::semicolon_or_end};
}

template <Literal name>
constexpr auto setting(AtHandler range, AtHandler set, AtParamType type, AtHandler show) {
    return std::array{row<name, "=?">(range), row<name, "=">(set, type), row<name, "?">(show)};
}

// A value is shown in the digits in which it is set.
template <auto& value, AtParamType type>
void show_number() {
    // A host timeout of 30 is shown as 30 by +FPHCTO, of type byte, and as 1E by +FCT, of type
    // hex_byte.
    if constexpr (type == byte) {
        in_decimal<value>();
    } else {
        in_hex<value>();
    }
}

// The range is only text for the host; highest is the limit enforced, so the two have to be kept
// in step by hand.
template <Literal name, Literal range, auto& value, u32 highest, AtParamType type = byte>
constexpr auto number = setting<name>(say<range>, set_value<value, highest>, type, show_number<value, type>);

template <Literal name, auto& value>
constexpr auto flag = number<name, "(0-1)", value, 1>;

// A feature that this modem does not have, and that can only be switched off.
template <Literal name, AtParamType type = byte>
constexpr auto always_zero = setting<name>(say<"0">, accept_only<0>, type, say<"0">);

template <Literal name>
constexpr auto action(AtHandler act) {
    return std::array{row<name, "=?">([] {}), row<name, "">(act)};
}

template <Literal name>
constexpr auto query(AtHandler show) {
    return std::array{row<name, "?">(show)};
}

template <size_t... sizes>
constexpr auto join(const std::array<AtCommandEntry, sizes>&... commands) {
    std::array<AtCommandEntry, (sizes + ...)> table{};
    auto next = table.begin();
    ((next = std::ranges::copy(commands, next).out), ...);
    return table;
}

constexpr Settings& set = fax2_settings;

// clang-format off
constexpr auto fax2_commands = join(
    action<"+FDT">(plus_FDT),
    action<"+FDR">(plus_FDR),
    action<"+FK">(plus_FK),
    setting<"+FET">(say<"(0-2)">, plus_FET_e, byte, in_decimal<fax2.post_page>),
    query<"+FMFR">(say<"Orvex">),
    query<"+FMDL">(say<"FAX CLASS 2 (TIA/EIA SP-2388)">),
    query<"+FREV">(say<"QMT REV 4.04 ">),
    setting<"+FDCC">(show_parameter_ranges, set_capabilities<2>, byte_list, show_parameters<set.capabilities>),
    setting<"+FDIS">(show_parameter_ranges, set_offer<2>, byte_list, show_parameters<set.session>),
    query<"+FDCS">(show_parameters<fax2.negotiated>),
    setting<"+FLID">(say<"(20)(32-126)">, set_identity<set.local_id>, quoted, [] { answer(set.local_id); }),
    setting<"+FCIG">(say<"(20-7E)">, set_identity<set.polling_id>, quoted, [] { answer(set.polling_id); }),
    flag<"+FSPL", set.wants_to_poll>,
    flag<"+FLPL", set.roles.has_document>,
    setting<"+FPTS">(say<"(1-3)">, set_page_status<PageStatus::rtp>, byte, in_decimal<fax2.page_status>),
    flag<"+FBUG", set.debug>,
    flag<"+FCR", set.roles.can_receive>,
    query<"+FBUF">([] { answer(comma_list(2 * data_port_size, 0, 0, dte_from_num())); }),
    flag<"+FCQ", set.check_quality>,
    number<"+FCTCRTY", "(0-255)", set.ECM_retry_count, 255>,
    number<"+FPHCTO", "(0-255)", set.host_timeout, 255>,
    std::array{row<"+FAXERR", "=?">(say<"(0-103)">)},
    query<"+FAXERR">([] { answer(text_of(class2_hangup_code())); }),
    number<"+FMINSP", "(0-5)", set.minimum_speed, fastest_fax_BR>,
    number<"+FBOR", "(0-3)", set.bit_ordering, 3>,
    always_zero<"+FTBC", word>,  always_zero<"+FRBC", word>,  always_zero<"+FBADMUL">,  always_zero<"+FBADLIN">,
    always_zero<"+FECM">,        always_zero<"+FREL">,        always_zero<"+FVRFC">,    always_zero<"+FDFFC">,
    always_zero<"+FLNFC">,       always_zero<"+FWDFC">);

// Many rows reach the same variables as class 2, so a value set in one class is seen in the other.
// The row count asserted below is 20 settings of three rows, 3 actions of two and 4 queries of
// one: 60 + 6 + 4 = 70.
constexpr auto fax20_commands = join(
    action<"+FDT">(plus_FDT),
    action<"+FDR">(plus_FDR),
    action<"+FKS">(plus_FK),
    query<"+FBS">(say<"800,500">),
    number<"+FBO", "(0-3)", set.bit_ordering, 3>,
    flag<"+FBU", set.debug>,
    setting<"+FCC">(show_parameter_ranges, set_capabilities<1>, byte_list, show_parameters<set.capabilities>),
    setting<"+FIS">(show_parameter_ranges, set_offer<1>, byte_list, show_parameters<set.session>),
    query<"+FCS">(show_parameters<fax2.negotiated>),
    setting<"+FLI">(say<"(20-7E)">, set_identity<set.local_id>, quoted, [] { answer(set.local_id); }),
    setting<"+FPI">(say<"(20-7E)">, set_identity<set.polling_id>, quoted, [] { answer(set.polling_id); }),
    flag<"+FLP", set.roles.has_document>,
    flag<"+FSP", set.wants_to_poll>,
    setting<"+FNR">(say<"(0-1),(0-1),(0-1),(0-1)">, plus_FNR_e, byte_list,
                    in_hex<set.reporting.remote_capabilities, set.reporting.negotiated, set.reporting.identities,
                           set.reporting.non_standard>),
    flag<"+FIE", set.interrupts_enabled>,
    setting<"+FPS">(say<"(1-5)">, set_page_status<PageStatus::pip>, byte, in_hex<fax2.page_status>),
    always_zero<"+FEA">,
    setting<"+FNS">(say<"5A">, plus_FNS_e, quoted, [] { answer(set.non_standard); }),
    setting<"+FCQ">(say<"(0-1),(0)">, plus_FCQ20_e, byte_list, [] { answer(comma_list(set.check_quality, 0)); }),
    flag<"+FCR", set.roles.can_receive>,
    setting<"+FRQ">(say<"(0-64),(0-FF)">, plus_FRQ_e, hex_byte_list,
                    in_hex<set.quality_limits.good_percent, set.quality_limits.bad_run>),
    number<"+FCT", "(0-FF)", set.host_timeout, 255, hex_byte>,
    query<"+FHS">(in_hex<fax2.hangup_status>),
    number<"+FRY", "(0-FF)", set.ECM_retry_count, 255, hex_byte>,
    number<"+FMS", "(0-5)", set.minimum_speed, fastest_fax_BR>,
    setting<"+FFC">(say<"(0),(0),(0),(0)">, plus_FFC_e, byte_list, say<"0,0,0,0">),
    query<"+FMR">(say<"QMT REV 4.04 ">));
// clang-format on

static_assert(fax2_commands.size() == 88 && fax20_commands.size() == 70);

}  // namespace

AtTable class2_commands() { return fax2_commands; }

AtTable class2_0_commands() { return fax20_commands; }

}  // namespace k41::controller
