// The table stack, and the search that executes one command of a line.
#include "modem/controller/at/parser.h"

#include <algorithm>

#include "modem/controller/at/scanner.h"
#include "modem/controller/at/text.h"

namespace k41::controller {
namespace {

// Keeps the installed command tables in search order and runs a line one command at a time.
// at_parser_reset filters the line into filtered_line, and at_parser_execute then matches the
// front of what remains, reads the parameter, calls the handler and checks the ending. Each call
// moves parse_cmd_ptr forward, so the caller repeats it until end_of_line or error.
class AtTableStack {
public:
    std::span<const AtTable> tables() const { return {slots_.data(), count_}; }

    void insert(AtTable table) {
        // A table already present keeps its place, and one that finds all 14 slots taken is
        // ignored.
        if (find(table) != end() || count_ == slots_.size()) return;
        // Newest first, so its commands hide equal names in older tables: inserting C into A, B
        // gives C, A, B. The copy runs backwards because the ranges overlap.
        std::copy_backward(slots_.data(), end(), end() + 1);
        slots_.front() = table;
        ++count_;
    }

    void remove(AtTable table) {
        AtTable* const slot = find(table);
        if (slot == end()) return;
        std::copy(slot + 1, end(), slot);
        --count_;
    }

private:
    AtTable* end() { return slots_.data() + count_; }
    AtTable* find(AtTable table) {
        // Tables are the same when they share an address; equal contents do not count.
        return std::find_if(slots_.data(), end(), [&](AtTable slot) { return slot.data() == table.data(); });
    }

    std::array<AtTable, 14> slots_{};
    size_t count_ = 0;
};

constinit AtTableStack parse_tbls;
constinit AtTableStack parse_tbls_suspended;
constinit Text filtered_line;
// Points into filtered_line, so it is valid until the next reset.
constinit std::string_view parse_cmd_ptr;  // what remains of it

const AtCommandEntry* parser_search_tables(std::string_view line) {
    for (AtTable table : parse_tbls.tables()) {
        for (const AtCommandEntry& entry : table) {
            std::string_view rest = line;
            // The first match wins, not the longest, so a longer name must come before its own
            // prefix. Table names must be in capitals, as just the line is converted.
            if (std::ranges::equal(take_first(rest, entry.name.size()), entry.name, {}, to_upper)) return &entry;
        }
    }
    return nullptr;
}

bool parser_test_flags(AtEnding ending, std::string_view& line) {
    if (ending == AtEnding::anything) return true;
    // take consumes the semicolon, leaving the next command at the front.
    return take(line, ';') || line.empty() || ending == AtEnding::optional_semicolon;
}

}  // namespace

void at_parser_init() {
    parse_tbls = parse_tbls_suspended = {};
    parse_cmd_ptr = {};
}

void at_parser_install(AtTable table, bool installed) {
    installed ? parse_tbls.insert(table) : parse_tbls.remove(table);
}

void at_parser_suspend() {
    parse_tbls_suspended = parse_tbls;
    parse_tbls = {};
}

void at_parser_restore() {
    // An empty copy means that there is nothing to bring back. Otherwise tables installed during
    // the suspension are dropped.
    if (!parse_tbls_suspended.tables().empty()) parse_tbls = parse_tbls_suspended;
}

// Spaces go and letters become capitals, except inside a string. A lone quote, as in "H, opens none.
void at_parser_reset(std::string_view line) {
    filtered_line = {};
    while (!line.empty()) {
        // For example, +x = "a b" becomes +X="a b".
        const size_t closing = line.front() == '"' ? line.find('"', 1) : line.npos;
        if (closing != line.npos) {
            filtered_line << take_first(line, closing + 1);
        } else if (!take(line, ' ')) {
            filtered_line << to_upper(take_first(line, 1).front());
        }
    }
    parse_cmd_ptr = filtered_line;
}

ParseResult at_parser_execute() {
    if (parse_cmd_ptr.empty()) return ParseResult::end_of_line;
    const AtCommandEntry* const entry = parser_search_tables(parse_cmd_ptr);
    if (!entry) return ParseResult::error;

    parse_cmd_ptr.remove_prefix(entry->name.size());
    AtParameter parameter;
    parameter.name = entry->name;
    if (!parser_get_parameter(entry->type, parse_cmd_ptr, parameter)) return ParseResult::error;
    entry->handler(parameter);
    // The handler has already run, so an error here does not undo the command.
    return parser_test_flags(entry->flags, parse_cmd_ptr) ? ParseResult::done : ParseResult::error;
}

}  // namespace k41::controller
