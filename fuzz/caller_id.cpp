// A caller-ID message of any content, shown in every form. Nothing in it may pass for a result code or a DLE event.
#include "modem/controller/line/caller_id.h"

#include "fuzz/support/fuzzer.h"
#include "platform/module.h"
#include "tests/support/call.h"

using namespace test;
using namespace k41::controller;

FUZZ(input) {
    constexpr const char* countries[] = {"B5", "00"};  // Japan has a frame of its own
    constexpr const char* reports[] = {"1;+VRID=0", "1;+VRID=1", "2;+VRID=1"};
    Desk desk(default_line, 1, {.linked = {{init_module, cleanup_module}}});
    desk.a.command(std::string("AT+GCI=") + input.one_of(countries));
    const std::string command = std::string("AT+VCID=") + input.one_of(reports);
    caller_id_format = input.byte() % 2 ? CallerIdFormat::dtmf : CallerIdFormat::fsk;
    caller_id_buffer = {};
    while (!input.empty()) caller_id_buffer.append(input.byte());

    const std::string shown = desk.a.command(command);
    EXPECT_TRUE(shown.ends_with("OK"));
    EXPECT_TRUE(std::ranges::all_of(shown, [](char c) { return c == '\n' || (c >= ' ' && c <= '~'); }));
    desk.wait(100_ms);
    EXPECT_EQ(desk.a.input, "");
}
