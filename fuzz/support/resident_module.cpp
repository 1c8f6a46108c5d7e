/*
 * Keeps two copies of k41.so loaded for the life of the process and puts their variables back
 * instead of loading them again. At start-up each copy finds its own writable memory through the
 * dynamic loader and takes a snapshot of it. fresh_module writes the snapshot back before it hands
 * out the entry, so it must be called before a modem is built on that copy, not while one runs.
 * expect_recovery is the closing check of a fuzzer.
 */
#include "fuzz/support/resident_module.h"

#include <link.h>

#include "tests/support/build_folder.h"

namespace fuzz {
namespace {

using Word = std::uintptr_t;

// Not memcpy: the sanitizer has fenced off the gaps between the variables.
[[gnu::no_sanitize_address]] void copy_words(const volatile Word* from, std::size_t count, volatile Word* to) {
    // The volatile accesses also keep the compiler from turning this loop into a memcpy call.
    for (std::size_t i = 0; i < count; ++i) to[i] = from[i];
}

// The part of the loaded object around `code` that stays writable.
std::span<Word> variables_of(const void* code) {
    struct Search {
        Word base, begin = 0, end = 0;
    };
    Dl_info object;
    dladdr(code, &object);
    Search search{reinterpret_cast<Word>(object.dli_fbase)};
    const auto visit = [](dl_phdr_info* info, std::size_t, void* data) {
        Search& found = *static_cast<Search*>(data);
        if (info->dlpi_addr != found.base) return 0;
        for (const auto& segment : std::span(info->dlpi_phdr, info->dlpi_phnum)) {
            const Word begin = found.base + segment.p_vaddr, end = begin + segment.p_memsz;
            // The loader makes this part read-only after relocation, and writing to it would
            // crash. With a writable segment from 0x3000 to 0x5000 and this part ending at 0x4000,
            // 0x4000 to 0x5000 remains. Taking the maximum makes the order of the two headers
            // irrelevant.
            if (segment.p_type == PT_GNU_RELRO) found.begin = std::max(found.begin, end);
            if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_W)) continue;
            found.begin = std::max(found.begin, begin);
            found.end = end;
        }
        // A value other than 0 ends the walk over the loaded objects.
        return 1;
    };
    dl_iterate_phdr(visit, &search);
    return {reinterpret_cast<Word*>(search.begin), (search.end - search.begin + sizeof(Word) - 1) / sizeof(Word)};
}

class ResidentModule {
public:
    ResidentModule() { copy_words(variables_.data(), variables_.size(), initial_.data()); }

    rig::ModuleEntry reset() {
        copy_words(initial_.data(), initial_.size(), variables_.data());
        return file_.entry();
    }

private:
    // The order of the members matters: the file must be loaded before its variables can be found,
    // and their number sets the size of the snapshot, which the constructor then fills.
    rig::ModuleFile file_{test::build_folder() / "k41.so"};
    std::span<Word> variables_ = variables_of(reinterpret_cast<const void*>(file_.entry().init));
    std::vector<Word> initial_ = std::vector<Word>(variables_.size());
};

// Loaded before the fuzzer counts its edges, and never unloaded.
ResidentModule* const copies = new ResidentModule[2];

}  // namespace

test::ModemOptions fresh_module(int copy) { return {.linked = copies[copy].reset()}; }

void expect_recovery(test::Terminal& terminal) {
    terminal.close();
    terminal.stored.items.clear();
    terminal.open();
    EXPECT_TRUE(terminal.command("AT").ends_with("OK")) << test::printable(terminal.transcript);
}

}  // namespace fuzz
