// The command line: one table of options, from which both the parser and the usage text come, so that a range said
// in --help is the range checked.
#include "programs/k41/options.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <variant>

#include "rig/line/channels.h"

namespace {

// Where an option's value goes in the options.
using Field = std::variant<bool& (*)(Options&), int& (*)(Options&), double& (*)(Options&), std::uint64_t& (*)(Options&),
                           std::filesystem::path& (*)(Options&), rig::LineSettings& (*)(Options&)>;

// One option, for the parser and the usage text alike. The type held in `field` decides how the
// value is read. An empty `value` marks a flag and must go with a bool field, because
// parse_options() then fetches the bool accessor with std::get, which throws for another type.
// Rows whose two bounds are equal, as when both are left out, show no range in the usage.
struct OptionRow {
    std::string_view name;   // as typed, with its dashes
    std::string_view value;  // what the value is called in the usage; empty for a flag
    std::string_view what;
    Field field;
    double least = 0, most = 0;  // the range of a number
};

// As a double the largest 64-bit value rounds up to 2^64, so the range check alone can't refuse a
// seed; one that is too large fails in std::from_chars instead.
constexpr auto max_seed = static_cast<double>(std::numeric_limits<std::uint64_t>::max());

// The unary plus turns each lambda into a plain function pointer, one of the types that `field`
// can hold. The order here is the order in the usage.
const OptionRow option_table[] = {
    {"--dir", "DIR", "where the ttys, sockets and stored settings are (default ~/.k41)",
     +[](Options& o) -> std::filesystem::path& { return o.dir; }},
    {"--modems", "N", "how many; they get the numbers 101, 102, ...", +[](Options& o) -> int& { return o.modems; }, 1,
     99},
    {"--speed", "X", "a multiple of real time", +[](Options& o) -> double& { return o.speed; }, 0.01, 10000},
    {"--sound", "", "offer each modem's line audio on the socket DIR/NUMBER/afe",
     +[](Options& o) -> bool& { return o.sound; }},
    {"--loss", "DB", "loss between two subscribers", +[](Options& o) -> double& { return o.line.loss_db; }, 0, 100},
    {"--noise", "DBM", "noise over 0-4 kHz", +[](Options& o) -> double& { return o.line.noise_dbm; }, -120, 0},
    {"--delay", "MS", "delay each way", +[](Options& o) -> double& { return o.line.delay_ms; }, 0, 1000},
    {"--channel", "NAME", "a test channel's impairments in place of the default line's; options after it change them",
     +[](Options& o) -> rig::LineSettings& { return o.line; }},
    {"--jitter", "DEG", "phase jitter, peak to peak",
     +[](Options& o) -> double& { return o.line.jitter.phase_degrees; }, 0, 45},
    {"--jitter-hz", "HZ", "its frequency", +[](Options& o) -> double& { return o.line.jitter.phase_hz; }, 0, 300},
    {"--amplitude-jitter", "PERCENT", "amplitude jitter, peak to peak",
     +[](Options& o) -> double& { return o.line.jitter.amplitude_percent; }, 0, 50},
    {"--amplitude-jitter-hz", "HZ", "its frequency", +[](Options& o) -> double& { return o.line.jitter.amplitude_hz; },
     0, 300},
    {"--second-harmonic", "DB", "nonlinear distortion: a four-tone signal at -10 dBm over its second-order products",
     +[](Options& o) -> double& { return o.line.harmonics.second_db; }, 10, rig::no_distortion},
    {"--third-harmonic", "DB", "the same over its third-order products",
     +[](Options& o) -> double& { return o.line.harmonics.third_db; }, 15, rig::no_distortion},
    {"--delay-distortion", "MS", "envelope delay at 800 and 2600 Hz over that at 1700 Hz",
     +[](Options& o) -> double& { return o.line.band.delay_distortion_ms; }, 0, 5},
    {"--slope", "DB", "attenuation distortion: loss added for each octave above 1000 Hz",
     +[](Options& o) -> double& { return o.line.band.slope_db_per_octave; }, -12, 12},
    {"--clicks", "N", "impulse noise: clicks a minute, at random moments",
     +[](Options& o) -> double& { return o.line.clicks.per_minute; }, 0, 600},
    {"--click-level", "DBM", "the peak of each, as that of a sine of this level",
     +[](Options& o) -> double& { return o.line.clicks.dbm; }, -100, 0},
    {"--seed", "N", "seed of the noise", +[](Options& o) -> std::uint64_t& { return o.seed; }, 0, max_seed},
    {"--help", "", "this text; also -h", +[](Options& o) -> bool& { return o.help; }},
};

// A stream prints six significant digits by default, which suits the other bounds but would show
// the largest seed as 1.84467e+19, so that one is written out from the integer.
std::string number_text(double number) {
    if (number == max_seed) return std::to_string(std::numeric_limits<std::uint64_t>::max());
    std::ostringstream text;
    text << number;
    return text.str();
}

// "from 1 to 99, default 2"
std::string range_and_default(const OptionRow& row) {
    // Flags, the folder and the channel stop here. For --modems the result is " (1 to 99, default
    // 2)".
    if (row.value.empty() || row.least == row.most) return {};
    // Defaults are read through the row's own accessor from a fresh Options, so a changed member
    // initializer shows up in the usage by itself.
    Options defaults;
    const double default_value = std::visit(
        [&](auto field) -> double {
            using Value = std::remove_reference_t<decltype(field(defaults))>;
            if constexpr (std::is_arithmetic_v<Value>) return static_cast<double>(field(defaults));
            // Needed for the visitor to compile for the folder and the line settings, whose rows
            // have no range and so never get this far.
            return 0;
        },
        row.field);
    return " (" + number_text(row.least) + " to " + number_text(row.most) + ", default " + number_text(default_value) +
           ")";
}

// "The test channels for --channel:\n  local: a call across town ..."
std::string channel_list() {
    std::string text = "The test channels for --channel:\n";
    for (const rig::TestChannel& channel : rig::test_channels)
        text += "  " + std::string(channel.name) + ": " + std::string(channel.what) + "\n";
    return text;
}

// Goes through the table twice: once for the bracketed synopsis, which leaves out --help, and once
// for the descriptions.
std::string make_usage() {
    std::string text = "usage: k41";
    for (const OptionRow& row : option_table)
        if (row.name != "--help")
            text += " [" + std::string(row.name) + (row.value.empty() ? "" : " ") + std::string(row.value) + "]";
    text += "\n\nRuns soft modems on a simulated telephone exchange, each behind a pseudo-terminal.\n\n";
    for (const OptionRow& row : option_table) {
        std::string left = "  " + std::string(row.name) + (row.value.empty() ? "" : " ") + std::string(row.value);
        // Descriptions start at column 16, or two spaces after a longer left part: "  --dir DIR"
        // is 11 characters and is padded to 16, while "  --amplitude-jitter-hz HZ" is 26 and gets
        // 28.
        left.resize(std::max<std::size_t>(left.size() + 2, 16), ' ');
        text += left + std::string(row.what) + range_and_default(row) + "\n";
    }
    text +=
        "\nA value may also follow its option after '=', as in --noise=-45.\n"
        "Number 200 is the socket DIR/outside. Number 300 is a digital server that sends back what it receives.\n";
    return text + channel_list();
}

// Reads the whole text as a Number within the row's range, both ends included, or throws.
template <class Number>
Number number_in(const OptionRow& row, std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.begin(), text.end(), value);
    // Parsing stops at the first character that doesn't fit, so `end` must be the end of the text:
    // "5x" is refused, and so is "2.5" for an int. A double given as "nan" fails both comparisons.
    if (error == std::errc() && end == text.end() && static_cast<double>(value) >= row.least &&
        static_cast<double>(value) <= row.most)
        return value;
    throw std::invalid_argument(std::string(row.name) + " takes a number from " + number_text(row.least) + " to " +
                                number_text(row.most) + ", not '" + std::string(text) + "'");
}

std::filesystem::path default_dir() {
    const char* home = std::getenv("HOME");
    // An empty HOME would otherwise give the relative path ".k41", which depends on the working
    // directory.
    if (home == nullptr || *home == '\0') throw std::invalid_argument("HOME is not set: say where with --dir DIR");
    return std::filesystem::path(home) / ".k41";
}

}  // namespace

// Built before main() runs. Objects in one file are initialized in the order of their definitions,
// so the table has to stay above this line.
const std::string usage = make_usage();

// Works from left to right and stores each value at once, so the last of several equal options
// wins. The first error ends the parsing with an exception; --help doesn't end it, so a mistake
// after it is still reported.
Options parse_options(std::span<char*> arguments) {
    Options options;
    bool dir_given = false;
    for (auto next = arguments.begin(); next != arguments.end();) {
        std::string_view typed = *next++;
        if (typed == "-h") typed = "--help";
        // "--noise=-45" splits into the name "--noise" and the text "-45". Without an '=' the
        // position is npos, and substr() then gives the whole word.
        const std::size_t equals = typed.starts_with("--") ? typed.find('=') : typed.npos;
        const std::string_view name = typed.substr(0, equals);
        const auto row = std::ranges::find(option_table, name, &OptionRow::name);
        if (row == std::end(option_table))
            throw std::invalid_argument("unknown option '" + std::string(typed) + "' (see k41 --help)");
        if (row->value.empty()) {
            if (equals != typed.npos) throw std::invalid_argument(std::string(name) + " takes no value");
            std::get<bool& (*)(Options&)>(row->field)(options) = true;
            continue;
        }
        std::string_view text;
        if (equals != typed.npos) {
            text = typed.substr(equals + 1);
        } else if (next != arguments.end()) {
            // The next word is taken even if it begins with a dash, which lets "--noise -45" work.
            text = *next++;
        }
        // Catches both "--dir=" and an option that ends the command line without its value.
        if (text.empty()) throw std::invalid_argument(std::string(name) + " needs a value");
        // Flags were dealt with above, so nothing is done for a bool; the branch is excluded at
        // compile time because std::from_chars doesn't read one.
        std::visit(
            [&](auto field) {
                auto& value = field(options);
                using Value = std::remove_reference_t<decltype(value)>;
                if constexpr (std::is_same_v<Value, std::filesystem::path>) {
                    value = text;
                    dir_given = true;
                } else if constexpr (std::is_same_v<Value, rig::LineSettings>) {
                    const rig::TestChannel* channel = rig::test_channel(text);
                    if (!channel)
                        throw std::invalid_argument("there is no test channel '" + std::string(text) +
                                                    "' (see k41 --help)");
                    // Replaces all the line settings, including those set by options before it:
                    // "--noise=-45 --channel NAME" loses the -45, and the reverse order keeps it.
                    value = channel->settings;
                } else if constexpr (!std::is_same_v<Value, bool>) {
                    value = number_in<Value>(*row, text);
                }
            },
            row->field);
    }
    // Looked up only when needed, so --dir and --help both work without HOME.
    if (!dir_given && !options.help) options.dir = default_dir();
    return options;
}
