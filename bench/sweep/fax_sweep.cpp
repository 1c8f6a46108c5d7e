// The widened sweep of the fax receivers: every mode, from either transmitter, with our receiver and spandsp's given
// the same line, case by case.
//
// Line cases: each of the lines below, with ten seeds of a 50 kbit burst. A seed makes the same line for both
// receivers, each in a bench of its own. Click cases: on the default line, a burst of half a second of data is heard
// once by each receiver; a click of 1500 Hz, 10, 13, 15 or 18 dB over the signal, is then added to what each heard, at
// every millisecond from the start of the alternation to the first data symbols (V.17 every 2 ms), and replayed, seeds
// 1-3 (V.17 1-2). spandsp's receiver hears at 8000 Hz and ours at 9600 Hz, so each gets the same click at the same
// time into its own samples. A case is against us where spandsp's receiver makes fewer than 1 wrong bit in 1000 and
// ours more than it, and for us the other way about. A burst is lost where half its bits or more are wrong. The
// click cases are counted apart by where the click falls: in the training, or from where it reaches the symbols that
// the data's bits are decided from.
//
// `make bench` builds it beside the benchmarks, but does not run it. Then, for instance:
//     build/release/fax_sweep --kind=click --mode=V27ter --tx=spandsp --db=13 --ms=170-200 --jobs=12
// --mode, --tx (ours or spandsp), --kind (line or click) and --line take parts of names, several of them apart by
// commas; --seeds and --ms take a number or a range (--seeds applies to both kinds); --jobs is the number of
// processes; --click-data-ms the data of a click case's burst (500). Half a second hides some of what a click in the
// training does: V.27ter's taps and timing, thrown by one, may only put a symbol wrong later. It prints a line a case,
// in order, and the totals at the end.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rig/line/channels.h"
#include "tests/fax_pump/clicks.h"
#include "tests/support/bit_errors.h"
#include "tests/support/fax_modem_peer.h"

namespace {

using namespace test;

struct Row {
    std::string name;
    rig::LineSettings line;
};

// A slope in dB between 1 and 3 kHz, as the settings take it: by the octave.
double per_octave(double db_from_1_to_3_khz) { return db_from_1_to_3_khz / std::log2(3.0); }

std::string number(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", x);
    return text;
}

std::vector<Row> line_rows() {
    std::vector<Row> rows;
    constexpr double edge_moved_hz = 250;
    for (const rig::TestChannel& channel : rig::test_channels) {
        const std::string name(channel.name);
        for (const double moved : {-edge_moved_hz, edge_moved_hz}) {
            Row row{name + "/high" + (moved < 0 ? "-" : "+") + number(edge_moved_hz), channel.settings};
            row.line.band.high_edge_hz += moved;
            rows.push_back(row);
        }
        for (const double moved : {-edge_moved_hz, edge_moved_hz}) {
            Row row{name + "/low" + (moved < 0 ? "-" : "+") + number(edge_moved_hz), channel.settings};
            // A high-pass below 0 Hz is none at all.
            row.line.band.low_edge_hz = std::max(0.0, row.line.band.low_edge_hz + moved);
            rows.push_back(row);
        }
    }
    for (const double edge_hz : {2725, 2750, 2775}) {
        Row row{"long-loop/high=" + number(edge_hz) + "/flat", rig::test_channel("long-loop")->settings};
        row.line.band.high_edge_hz = edge_hz;
        row.line.band.slope_db_per_octave = row.line.band.delay_distortion_ms = 0;
        rows.push_back(row);
    }
    for (const double slope_db : {0, 4, 8, 10, 12}) {
        Row row{"default/slope=" + number(slope_db), rig::default_line};
        row.line.band.slope_db_per_octave = per_octave(slope_db);
        rows.push_back(row);
    }
    // Impulse noise 20 dB over the signal, 4 and 10 clicks a second: the default line's click a minute is 23 dB
    // under it.
    for (const double per_second : {4, 10}) {
        Row row{"default/clicks=" + number(per_second) + "/s", rig::default_line};
        row.line.clicks = {.per_minute = 60 * per_second, .dbm = rig::default_line.clicks.dbm + 23 + 20};
        rows.push_back(row);
    }
    // The faults together, on a line of 16 dB loss and -64 dBm noise from 300 Hz.
    for (const double slope_db : {0, 8, 12})
        for (const double distortion_ms : {0.0, 1.5, 3.0})
            for (const double jitter_degrees : {0, 10})
                for (const double edge_hz : {2850, 3100, 3350}) {
                    const rig::LineSettings line{.loss_db = 16,
                                                 .noise_dbm = -64,
                                                 .band = {.low_edge_hz = 300,
                                                          .high_edge_hz = edge_hz,
                                                          .slope_db_per_octave = per_octave(slope_db),
                                                          .delay_distortion_ms = distortion_ms},
                                                 .jitter = {.phase_degrees = jitter_degrees,
                                                            .phase_hz = 120,
                                                            .amplitude_percent = 2,
                                                            .amplitude_hz = 120},
                                                 .clicks = {}};
                    rows.push_back({"together/slope=" + number(slope_db) + "/delay=" + number(distortion_ms) +
                                        "/jitter=" + number(jitter_degrees) + "/high=" + number(edge_hz),
                                    line});
                }
    return rows;
}

// Where a click may fall, from the start of the alternation to the first data symbols, and how often.
struct ClickSpan {
    int last_ms;
    int step_ms;
    int seeds;
};

ClickSpan click_span(const FaxMode& mode) {
    if (mode.is_v17()) return {1400, 2, 2};
    if (mode.modulation == k41::FaxModulation::v29) return {240, 1, 3};
    return {mode.bps == 2400 ? 960 : 720, 1, 3};
}

constexpr double click_dbs[] = {10, 13, 15, 18};

// From how long after the alternation's start a click reaches the symbols that the data's bits are decided from: the
// first data symbol, less the descrambler's memory (7 bits for V.27ter, 23 for V.29 and V.17) and the click's own
// length. Before it, a click falls on the training, and what the receiver makes of it there is its own doing. From it
// on, it falls on symbols decided as data: there it puts a symbol wrong in either receiver nearly every time, and
// which of them escapes it in a case turns on where it falls among each one's samples.
double data_reach_ms(const FaxMode& mode) {
    using k41::FaxModulation;
    // Up to the first data bit: the alternation, the training, V.17's rate signal and the scrambled ones.
    const int preamble_symbols = mode.modulation == FaxModulation::v27ter ? 50 + 1074 + 8 + 1
                                 : mode.modulation == FaxModulation::v29  ? 128 + 384 + 48 + 1
                                                                          : 256 + 2976 + 64 + 48 + 1;
    const double baud = mode.modulation != FaxModulation::v27ter ? 2400 : mode.bps == 2400 ? 1200 : 1600;
    const double memory_bits = mode.modulation == FaxModulation::v27ter ? 7 : 23;
    const double click_ms = 10 * Click{}.rise * 1000 / our_rate_hz;
    return 1000 * (preamble_symbols - memory_bits / (mode.bps / baud)) / baud - click_ms;
}

// One burst over a line to one receiver, which records what it heard.
class Reception {
public:
    Reception(bool ours_receive, const FaxMode& mode, const rig::LineSettings& line, u64 seed, bool peer_sends,
              std::string_view bytes)
        : mode_(mode), bench_(line, seed) {
        if (ours_receive) {
            ours_.emplace(bench_, bench_.line.a, "ours");
            ours_->recording = true;
            listen_for_burst(*ours_, mode);
        } else {
            peer_.emplace(bench_, bench_.line.a, mode);
            peer_->recording = true;
            peer_->listen();
        }
        send_far_burst(bench_, mode, peer_sends, bytes);
        received = ours_ ? ours_->take_received() : peer_->received;
    }

    const std::vector<i16>& heard() const { return ours_ ? ours_->heard : peer_->heard; }
    int rate_hz() const { return ours_ ? our_rate_hz : 8000; }

    std::string replay(const std::vector<i16>& samples) {
        if (ours_) return replayed(*ours_, mode_, samples);
        peer_->listen();
        peer_->hear(samples);
        return peer_->received;
    }

    std::string received;

private:
    const FaxMode& mode_;
    PumpBench bench_;
    std::optional<PumpEnd> ours_;
    std::optional<FaxModemPeer> peer_;
};

// ---- The cases and what they found.

enum class Kind { line, click };
constexpr int us = 0, peer = 1;

struct Case {
    Kind kind;
    const FaxMode* mode;
    bool peer_sends;
    const Row* row = nullptr;  // a line case's
    double db = 0;             // a click case's
    int ms = 0;
    u64 seed = 0;
    struct Found {
        std::size_t bits = 0, wrong[2] = {}, lost[2] = {};
    };
    Found found = {};

    bool against_us() const { return found.wrong[peer] * 1000 < found.bits && found.wrong[us] > found.wrong[peer]; }
    // The other way about.
    bool for_us() const { return found.wrong[us] * 1000 < found.bits && found.wrong[peer] > found.wrong[us]; }
    bool on_data() const { return kind == Kind::click && ms >= data_reach_ms(*mode); }
};

// The cases that one process works through at a time: a line case's seeds, or a click level's times on one burst.
struct Work {
    std::size_t first, count;
};

void run_line_case(Case& c, u64 first_seed, u64 last_seed) {
    constexpr std::size_t bits = 50'000;
    for (u64 seed = first_seed; seed <= last_seed; ++seed) {
        const std::string bytes = random_bytes(bits / 8, seed);
        for (const int end : {us, peer}) {
            const std::size_t wrong =
                bit_errors(bytes, Reception(end == us, *c.mode, c.row->line, seed, c.peer_sends, bytes).received);
            c.found.wrong[end] += wrong;
            c.found.lost[end] += wrong >= bits / 2;
        }
        c.found.bits += bits;
    }
}

// All of `cases` have the same mode, transmitter, seed and level.
void run_click_cases(std::span<Case> cases, int data_ms) {
    const Case& first = cases.front();
    const std::size_t bits = static_cast<std::size_t>(first.mode->bps * data_ms / 1000) / 8 * 8;
    const std::string bytes = random_bytes(bits / 8, first.seed);
    for (const int end : {us, peer}) {
        Reception reception(end == us, *first.mode, rig::default_line, first.seed, first.peer_sends, bytes);
        const int rate_hz = reception.rate_hz();
        const std::size_t start = alternation_start(reception.heard(), rate_hz);
        for (Case& c : cases) {
            std::vector<i16> heard = reception.heard();
            add_click(heard, start + static_cast<std::size_t>(c.ms * rate_hz / 1000), c.db, {}, rate_hz);
            const std::size_t wrong = bit_errors(bytes, reception.replay(heard));
            c.found.bits = bits;
            c.found.wrong[end] = wrong;
            c.found.lost[end] = wrong >= bits / 2;
        }
    }
}

// ---- The command line.

struct Range {
    long first, last;
    bool holds(long x) const { return x >= first && x <= last; }
};

struct Options {
    std::vector<std::string> modes, transmitters, kinds, lines;
    std::optional<Range> seeds, ms;
    std::vector<double> dbs;
    int jobs = 4;
    int click_data_ms = 500;
};

std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        parts.push_back(list.substr(at, comma - at));
        at = comma + 1;
    }
    return parts;
}

bool matches(const std::vector<std::string>& wanted, std::string_view name) {
    return wanted.empty() || std::ranges::any_of(wanted, [&](const std::string& part) {
               return name.find(part) != std::string_view::npos;
           });
}

std::optional<Range> range(const std::string& text) {
    char* end = nullptr;
    const long first = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str()) return std::nullopt;
    if (*end == '\0') return Range{first, first};
    if (*end != '-') return std::nullopt;
    const char* second = end + 1;
    const long last = std::strtol(second, &end, 10);
    if (end == second || *end != '\0' || last < first) return std::nullopt;
    return Range{first, last};
}

[[noreturn]] void usage(const char* program, const std::string& wrong) {
    std::fprintf(stderr,
                 "%s: %s\nusage: %s [--kind=line|click] [--mode=NAME,...] [--tx=ours|spandsp] [--line=NAME,...] "
                 "[--db=DB,...] [--ms=N|A-B] [--seeds=N|A-B] [--jobs=N] [--click-data-ms=N]\n",
                 program, wrong.c_str(), program);
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options options;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        const std::size_t equals = arg.find('=');
        if (arg.rfind("--", 0) != 0 || equals == std::string::npos) usage(argv[0], "bad option " + arg);
        const std::string name = arg.substr(2, equals - 2), value = arg.substr(equals + 1);
        if (name == "mode") {
            options.modes = split(value);
        } else if (name == "tx") {
            options.transmitters = split(value);
        } else if (name == "kind") {
            options.kinds = split(value);
        } else if (name == "line") {
            options.lines = split(value);
        } else if (name == "db") {
            for (const std::string& db : split(value)) options.dbs.push_back(std::atof(db.c_str()));
        } else if (name == "seeds" || name == "ms") {
            const auto found = range(value);
            if (!found || found->first < 0) usage(argv[0], "bad range " + arg);
            (name == "seeds" ? options.seeds : options.ms) = found;
        } else if (name == "click-data-ms") {
            options.click_data_ms = std::atoi(value.c_str());
            if (options.click_data_ms < 100) usage(argv[0], "bad option " + arg);
        } else if (name == "jobs") {
            options.jobs = std::atoi(value.c_str());
            if (options.jobs < 1) usage(argv[0], "bad option " + arg);
        } else {
            usage(argv[0], "unknown option " + arg);
        }
    }
    return options;
}

// ---- The table.

const char* transmitter(const Case& c) { return c.peer_sends ? "spandsp" : "ours"; }

void print(const Case& c) {
    const std::string what = c.kind == Kind::line
                                 ? c.row->name
                                 : number(c.db) + "dB/" + std::to_string(c.ms) + "ms/seed=" + std::to_string(c.seed);
    std::printf("%-5s %-11s %-7s %-44s bits %7zu  ours %7zu wrong %2zu lost  spandsp %7zu wrong %2zu lost%s\n",
                c.kind == Kind::line ? "line" : "click", c.mode->name, transmitter(c), what.c_str(), c.found.bits,
                c.found.wrong[us], c.found.lost[us], c.found.wrong[peer], c.found.lost[peer],
                c.against_us() ? "  AGAINST US" : "");
    std::fflush(stdout);
}

struct Totals {
    std::size_t cases = 0, against_us = 0, for_us = 0, ours_err = 0, peer_errs = 0, wrong[2] = {}, lost[2] = {};

    void add(const Case& c) {
        ++cases;
        against_us += c.against_us();
        for_us += c.for_us();
        ours_err += c.found.wrong[us] > 0;
        peer_errs += c.found.wrong[peer] > 0;
        for (const int end : {us, peer}) {
            wrong[end] += c.found.wrong[end];
            lost[end] += c.found.lost[end];
        }
    }
};

// A mode's line cases, then its click cases in the training and on the data, on a line each where there are any.
void print_totals(const char* what, const Totals& line, const std::array<Totals, 2>& click) {
    if (line.cases > 0)
        std::printf(
            "%-15s line cases      %6zu, against us %3zu, for us %5zu, wrong bits ours %11zu spandsp %11zu, "
            "bursts lost ours %5zu spandsp %5zu\n",
            what, line.cases, line.against_us, line.for_us, line.wrong[us], line.wrong[peer], line.lost[us],
            line.lost[peer]);
    for (const bool on_data : {false, true}) {
        const Totals& t = click[on_data];
        if (t.cases == 0) continue;
        std::printf(
            "%-15s clicks %-8s %6zu, against us %3zu, for us %5zu, in which ours errs %6zu, spandsp's "
            "%6zu, bursts lost ours %5zu spandsp %5zu\n",
            what, on_data ? "on data" : "training", t.cases, t.against_us, t.for_us, t.ours_err, t.peer_errs,
            t.lost[us], t.lost[peer]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    const std::vector<Row> rows = line_rows();

    std::vector<Case> cases;
    std::vector<Work> work;
    for (const FaxMode& mode : fax_modes) {
        if (!matches(options.modes, mode.name)) continue;
        for (const bool peer_sends : {false, true}) {
            if (!matches(options.transmitters, peer_sends ? "spandsp" : "ours")) continue;
            if (matches(options.kinds, "line"))
                for (const Row& row : rows) {
                    if (!matches(options.lines, row.name)) continue;
                    work.push_back({cases.size(), 1});
                    cases.push_back({.kind = Kind::line, .mode = &mode, .peer_sends = peer_sends, .row = &row});
                }
            if (!matches(options.kinds, "click")) continue;
            const ClickSpan span = click_span(mode);
            for (const double db : click_dbs) {
                if (!options.dbs.empty() && std::ranges::find(options.dbs, db) == options.dbs.end()) continue;
                for (u64 seed = 1; seed <= static_cast<u64>(span.seeds); ++seed) {
                    if (options.seeds && !options.seeds->holds(static_cast<long>(seed))) continue;
                    const Work burst{cases.size(), 0};
                    for (int ms = 0; ms <= span.last_ms; ms += span.step_ms) {
                        if (options.ms && !options.ms->holds(ms)) continue;
                        cases.push_back({.kind = Kind::click,
                                         .mode = &mode,
                                         .peer_sends = peer_sends,
                                         .db = db,
                                         .ms = ms,
                                         .seed = seed});
                    }
                    if (cases.size() > burst.first) work.push_back({burst.first, cases.size() - burst.first});
                }
            }
        }
    }

    const u64 first_seed = options.seeds ? static_cast<u64>(options.seeds->first) : 1;
    const u64 last_seed = options.seeds ? static_cast<u64>(options.seeds->last) : 10;
    // The rig's kernel is one a process, so the cases run in processes of their own, which take the next work as
    // they come free, and leave what they found beside the others'.
    struct Shared {
        std::atomic<std::size_t> next;
        std::atomic<bool> done[];
    };
    const std::size_t shared_size = sizeof(Shared) + work.size() * sizeof(std::atomic<bool>);
    void* memory = mmap(nullptr, shared_size + cases.size() * sizeof(Case::Found), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    auto* shared = new (memory) Shared{};
    for (std::size_t w = 0; w < work.size(); ++w) new (&shared->done[w]) std::atomic<bool>(false);
    auto* found = reinterpret_cast<Case::Found*>(static_cast<char*>(memory) + shared_size);
    std::vector<pid_t> children;
    std::fflush(stdout);
    for (int job = 0; job < options.jobs; ++job) {
        const pid_t child = fork();
        if (child < 0) {
            std::perror("fork");
            return 1;
        }
        if (child > 0) {
            children.push_back(child);
            continue;
        }
        for (std::size_t w; (w = shared->next++) < work.size();) {
            const std::span<Case> some(cases.data() + work[w].first, work[w].count);
            if (some.front().kind == Kind::line) {
                run_line_case(some.front(), first_seed, last_seed);
            } else {
                run_click_cases(some, options.click_data_ms);
            }
            for (std::size_t k = 0; k < some.size(); ++k) found[work[w].first + k] = some[k].found;
            shared->done[w].store(true, std::memory_order_release);
        }
        _exit(0);
    }

    // Printed in the order in which the cases were listed, as soon as each is known.
    std::vector<std::size_t> work_of(cases.size());
    for (std::size_t w = 0; w < work.size(); ++w)
        for (std::size_t k = work[w].first; k < work[w].first + work[w].count; ++k) work_of[k] = w;
    Totals line;
    std::array<Totals, 2> click;
    std::vector<Totals> by_mode_line(std::size(fax_modes));
    std::vector<std::array<Totals, 2>> by_mode_click(std::size(fax_modes));
    std::size_t running = children.size();
    for (std::size_t k = 0; k < cases.size(); ++k) {
        while (!shared->done[work_of[k]].load(std::memory_order_acquire)) {
            int status = 0;
            const pid_t ended = waitpid(-1, &status, WNOHANG);
            if (ended > 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
                std::fprintf(stderr, "a process of the sweep failed; its cases are not known\n");
                for (const pid_t child : children) kill(child, SIGTERM);
                return 1;
            }
            if (ended > 0) --running;
            if (running == 0 && !shared->done[work_of[k]].load(std::memory_order_acquire)) {
                std::fprintf(stderr, "the sweep's processes ended with cases left\n");
                return 1;
            }
            usleep(20'000);
        }
        Case& c = cases[k];
        c.found = found[k];
        print(c);
        const auto mode = static_cast<std::size_t>(c.mode - fax_modes);
        if (c.kind == Kind::line) {
            line.add(c);
            by_mode_line[mode].add(c);
        } else {
            click[c.on_data()].add(c);
            by_mode_click[mode][c.on_data()].add(c);
        }
    }
    while (running > 0 && waitpid(-1, nullptr, 0) > 0) --running;

    std::printf("\n");
    for (std::size_t mode = 0; mode < std::size(fax_modes); ++mode)
        if (by_mode_line[mode].cases + by_mode_click[mode][0].cases + by_mode_click[mode][1].cases > 0)
            print_totals(fax_modes[mode].name, by_mode_line[mode], by_mode_click[mode]);
    print_totals("all", line, click);
    return 0;
}
