#include "programs/k41/options.h"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <sstream>

const char usage[] =
    R"(usage: k41 [--dir DIR] [--modems N] [--speed X] [--sound] [--loss DB] [--noise DBM] [--delay MS] [--seed N]

Runs soft modems on a simulated telephone exchange, each behind a pseudo-terminal.

  --dir DIR     where the ttys, sockets and stored settings are (default ~/.k41)
  --modems N    how many; they get the numbers 101, 102, ... (default 2)
  --speed X     a multiple of real time (default 1)
  --sound       offer each modem's line audio on the socket DIR/NUMBER/afe
  --loss DB     loss between two subscribers (default 12)
  --noise DBM   noise over 0-4 kHz (default -68)
  --delay MS    delay each way (default 10)
  --seed N      seed of the noise (default 1)

Number 200 is the socket DIR/outside. Number 300 is a digital server that sends back what it receives.
)";

namespace {

template <class Number>
Number number_in(std::string_view option, std::string_view text, Number least, Number most) {
    Number value{};
    const auto [end, error] = std::from_chars(text.begin(), text.end(), value);
    if (error == std::errc() && end == text.end() && value >= least && value <= most) return value;
    std::ostringstream message;
    message << option << " takes a number from " << least << " to " << most << ", not '" << text << "'";
    throw std::invalid_argument(message.str());
}

std::filesystem::path default_dir() {
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : ".") / ".k41";
}

}  // namespace

Options parse_options(std::span<char*> arguments) {
    Options options;
    options.dir = default_dir();
    for (auto next = arguments.begin(); next != arguments.end();) {
        const std::string option = *next++;
        const auto value = [&]() -> std::string_view {
            if (next == arguments.end() || **next == '\0') throw std::invalid_argument(option + " needs a value");
            return *next++;
        };
        if (option == "--dir") {
            options.dir = value();
        } else if (option == "--modems") {
            options.modems = number_in(option, value(), 1, 99);
        } else if (option == "--speed") {
            options.speed = number_in(option, value(), 0.01, 10000.0);
        } else if (option == "--sound") {
            options.sound = true;
        } else if (option == "--loss") {
            options.line.loss_db = number_in(option, value(), 0.0, 100.0);
        } else if (option == "--noise") {
            options.line.noise_dbm = number_in(option, value(), -120.0, 0.0);
        } else if (option == "--delay") {
            options.line.delay_ms = number_in(option, value(), 0.0, 1000.0);
        } else if (option == "--seed") {
            options.seed = number_in<std::uint64_t>(option, value(), 0, std::numeric_limits<std::uint64_t>::max());
        } else if (option == "--help") {
            options.help = true;
        } else {
            throw std::invalid_argument("unknown option '" + option + "' (see k41 --help)");
        }
    }
    return options;
}
