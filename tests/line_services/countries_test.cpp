// The country records, the script that alters them, and the blacklist that some of them ask for.
#include "modem/common/bytes.h"
#include "modem/controller/at/text.h"
#include "modem/controller/line/blacklist.h"
#include "modem/controller/line/country_list.h"
#include "modem/controller/line/country_patch.h"
#include "tests/support/call.h"

namespace {

using namespace test;
using namespace k41::controller;

// The number goes into the script to say which table is loaded, and 200 is added to it for the ATI
// command that shows the table.
enum ScriptTable { flag_table = 1, voice_level_table = 3, tone_table = 6, blacklist_table = 8 };

// Sends a script, and returns what the modem says.
std::string load_script(Desk& desk, const std::string& script) {
    desk.a.send("ATH99\r");
    EXPECT_TRUE(desk.a.wait_for("> "));
    desk.a.send(script);
    // If no OK comes within 60 s this goes on without a failure and returns what there is, which
    // `accepted` then turns down.
    desk.clock.run_until([&] { return desk.a.input.find("OK") != std::string::npos; }, 60_s);
    desk.wait(100_ms);
    return desk.a.take_input();
}

std::string load_table(Desk& desk, ScriptTable number, std::span<const u8> bytes) {
    std::string script = "<a table\r{\rnumber: " + std::to_string(number) + " ; which one\r";
    // Each byte gets a line of its own. The table {15, 15} with number 3 becomes "number: 3 ;
    // which one", then "b:1:15" twice, between the braces.
    for (const u8 byte : bytes) script += "b:1:" + std::to_string(byte) + "\r";
    return load_script(desk, script + "}#\r");
}

bool accepted(const std::string& answer) {
    return answer.find("wrong size") == std::string::npos && answer.find("OK") != std::string::npos;
}

std::string shown_table(Desk& desk, ScriptTable number) {
    desk.a.send("ATI" + std::to_string(200 + number) + "\r");
    desk.wait(2_s);
    return desk.a.take_input();
}

TEST(Countries, EveryOneCanBeSelectedAndCanDial) {
    k41::Read_CountryList();
    ASSERT_EQ(k41::CountryList.count, 94);
    Desk desk;
    for (const k41::CountryListEntry& country : k41::CountryList.rows) {
        SCOPED_TRACE(country.code);
        // The code is sent as two hexadecimal digits, so 0xB5 is selected with AT+GCI=B5.
        ASSERT_EQ(desk.a.command("AT+GCI=" + std::string(text_of(h_to_a(country.t35_code)))), "OK");
        EXPECT_NE(desk.a.command("ATI12").find(country.code), std::string::npos);
        EXPECT_EQ(desk.a.command("ATDT101", 20_s), "BUSY");
        desk.wait(1500_ms);
    }
}

TEST(Countries, APatchStopsAtItsFirstBadBlock) {
    const auto block = [](u32 id, std::vector<u8> value) {
        // A block is the id in four bytes, low byte first, followed by the value. The space for
        // the id is made in front before it is stored.
        value.insert(value.begin(), sizeof id, 0);
        k41::store_le32(value.data(), id);
        return value;
    };
    const u32 caller_id = patch_id(1, 10), unknown = patch_id(99, 1);
    const auto patched_by = [](std::initializer_list<std::vector<u8>> blocks) {
        std::vector<u8> patch(patch_header_size);
        for (const auto& bytes : blocks) patch.insert(patch.end(), bytes.begin(), bytes.end());
        patch[0] = CountryRecord::patch_record;
        // The length leaves out the header: two blocks of an id and one byte each give 10.
        k41::store_le16(&patch[2], patch.size() - patch_header_size);
        // The record is loaded afresh before each patch, so no case sees what an earlier one
        // changed.
        cpymemwwh();
        wwh_patch_function(patch);
        return wwh.flags.caller_id;
    };
    // Both blocks are good and the later one wins. With an unknown id between them the 7 stays,
    // because the 8 behind it is not reached. A known id without a value also ends the patch.
    EXPECT_EQ(patched_by({block(caller_id, {7}), block(caller_id, {8})}), 8);
    EXPECT_EQ(patched_by({block(caller_id, {7}), block(unknown, {}), block(caller_id, {8})}), 7);
    EXPECT_EQ(patched_by({block(caller_id, {7}), block(caller_id, {})}), 7);
}

TEST(Countries, APatchIdNamesOneFieldOfTheRecord) {
    const struct {
        u32 id;
        std::size_t offset, length;
    } fields[] = {
        {0x08050200, offsetof(CountryRecord, s_registers) + 2 + 3 * 6 + 1, 1},  // the fourth register rule's default
        {0x08050000, offsetof(CountryRecord, s_registers) + 2 + 3 * 6, 6},      // the whole rule
        {0x08010000, offsetof(CountryRecord, s_registers), 2},                  // the count of rules
        {0x02020000, offsetof(CountryRecord, times) + 2, 2},
    };
    // In 0x08050200 the top byte picks the register rules, and the next one the entry: 1 is the
    // count, so 5 is the fourth rule, at 2 + 3 * 6 = 20. The third byte picks a part of the rule,
    // here at 21, and 0 takes all 6 bytes.
    for (const auto& [id, offset, length] : fields) {
        const CountryPatchEntry entry = find_patch_entry(id);
        EXPECT_EQ(entry.offset, offset) << std::hex << id;
        EXPECT_EQ(entry.length, length) << std::hex << id;
    }
    // 0x11 is 17, which after the count would be a sixteenth rule. An id that names nothing is
    // answered with length 0.
    EXPECT_EQ(find_patch_entry(0x08110000).length, 0) << "there are 15 rules";
}

TEST(CountryScript, LoadsATableOnlyIfItIsSound) {
    Desk desk;
    EXPECT_TRUE(accepted(load_table(desk, voice_level_table, {{15, 15}})));
    EXPECT_FALSE(accepted(load_table(desk, voice_level_table, {{1, 2, 3}})));
    // The line after "{" names the table: one without a ":" names none, and a later line is not taken for it.
    EXPECT_FALSE(accepted(load_script(desk, "<a table\r{\rnumber 3\rnumber: 3\rb:11:1,2\r}#\r")));
    // The table loaded first is still there, so neither refused script has touched it.
    EXPECT_NE(shown_table(desk, voice_level_table).find("0F0F"), std::string::npos);

    cpymemwwh();
    auto tones = wwh.tones;
    EXPECT_TRUE(accepted(load_table(desk, tone_table, k41::bytes_of(tones))));
    // The table keeps its right size, so it is the count itself that must be checked and refused.
    tones.rows[0].pattern_count = 200;
    EXPECT_FALSE(accepted(load_table(desk, tone_table, k41::bytes_of(tones))));
    EXPECT_EQ(desk.a.command("ATDT101", 20_s), "BUSY");
}

TEST(CountryScript, GivesUpWhenNothingComes) {
    Desk desk;
    desk.a.send("ATH99\r");
    EXPECT_TRUE(desk.a.wait_for("end", 45_s));
    desk.wait(200_ms);
    EXPECT_EQ(desk.a.command("AT"), "OK");
}

constexpr BlacklistRules three_attempts{.delay_count = 3,
                                        .same_number_delays_s = {20, 40, 60},
                                        .listing_time_s = 300,
                                        .failure_kinds = k41::raw(CallFailure::busy)};

// The delays run from each failure. After the first, 15 s is short of 20 and 15 + 6 = 21 is
// enough; after the second, 30 is short of 40 and 41 is enough. The third failure bars the number,
// so 70 s do not help although the third delay is 60.
TEST(Blacklist, DelaysAndThenBarsANumberThatFails) {
    Desk desk;
    desk.exchange.add_subscriber(202);
    cpymemwwh();
    wwh.flags.blacklisting = 1;
    BlacklistRules rules = three_attempts;
    // Two tables are needed: the flags turn blacklisting on, and the other one holds the rules.
    ASSERT_TRUE(accepted(load_table(desk, flag_table, k41::bytes_of(wwh.flags))));
    ASSERT_TRUE(accepted(load_table(desk, blacklist_table, k41::bytes_of(rules))));

    const auto dial_after = [&](Duration pause) {
        desk.wait(pause);
        return desk.a.command("ATDT101", 20_s);
    };
    EXPECT_EQ(dial_after(0_s), "BUSY");
    EXPECT_EQ(dial_after(15_s), "DELAYED CALL");
    EXPECT_EQ(dial_after(6_s), "BUSY");
    EXPECT_EQ(dial_after(30_s), "DELAYED CALL");
    EXPECT_EQ(dial_after(11_s), "BUSY");
    EXPECT_EQ(dial_after(70_s), "BLACKLISTED");
    EXPECT_EQ(desk.a.command("ATDT202;"), "OK") << "another number";
    desk.a.command("ATH");
    // The listing time does not run from the last failure, since which the pauses add up to 230 s.
    // From the first they add up to 292 s, and the time that the calls take makes up the rest of
    // the 300.
    EXPECT_EQ(dial_after(160_s), "BUSY");
}

// ATZ carries the waits over as they are: it is no failure, and the same-number delay does not start again. The
// Australian record bars a number at its tenth failure, with a delay of 2 s after each.
TEST(Blacklist, AResetDuringADelayIsNoFailure) {
    Desk desk;
    ASSERT_EQ(desk.a.command("AT+GCI=09"), "OK");
    // If ATZ counted as a failure, five rounds would make ten and the sixth call would already be
    // barred.
    for (int failure = 1; failure <= 10; ++failure) {
        ASSERT_EQ(desk.a.command("ATDT101", 20_s), "BUSY") << failure;
        ASSERT_EQ(desk.a.command("ATZ"), "OK");
        desk.wait(2_s);
    }
    EXPECT_EQ(desk.a.command("ATDT101"), "BLACKLISTED");
}

// Neither ATZ nor reopening the port lifts the rules; unloading the module forgets them (they are not stored).
// Japan's record bars a number after three failures, for three minutes.
TEST(Blacklist, IsNotEscapedByAResetOrByReopeningThePort) {
    Desk desk;
    const auto bar = [&](int failures) {
        for (int attempt = 0; attempt < failures; ++attempt) {
            EXPECT_EQ(desk.a.command("ATDT101", 20_s), "BUSY");
            desk.wait(2_s);
        }
    };
    ASSERT_EQ(desk.a.command("AT+GCI=00"), "OK");
    bar(3);
    desk.a.command("ATZ");
    // The hyphens are not part of the number, so writing it differently does not get round the
    // list.
    EXPECT_EQ(desk.a.command("ATDT1-0-1"), "BLACKLISTED");
    desk.a.close();
    desk.wait(1_s);
    desk.a.open();
    EXPECT_EQ(desk.a.command("ATDT101"), "BLACKLISTED");

    // The time that the port stays closed counts towards the three minutes for which the number is listed.
    for (const auto& [open, closed, result] : {std::tuple{60_s, 60_s, "BLACKLISTED"}, {1_s, 70_s, "BUSY"}}) {
        // The first round brings the time to about 120 s, short of 180, and the second to about
        // 190. Only some 60 s of that were spent with the port open.
        desk.wait(open);
        desk.a.close();
        desk.wait(closed);
        desk.a.open();
        EXPECT_EQ(desk.a.command("ATDT101", 20_s), result);
    }
    desk.wait(2_s);
    // The BUSY that ended the loop was the first failure of a new count, so two more make the
    // three.
    bar(2);
    EXPECT_EQ(desk.a.command("ATDT101"), "BLACKLISTED");
    desk.a.restart();
    EXPECT_EQ(desk.a.command("ATDT101", 20_s), "BUSY") << "unloading forgets the list";
}

TEST(Blacklist, SuccessClearsANumberAndAFullListDelaysNewOnes) {
    Blacklist list;
    u64 now_ms = 0;
    const auto fail = [&](const std::string& number) {
        const BlacklistVerdict verdict = list.check(number, now_ms);
        // Neither outcome names a number: it applies to the one last given to `check`. A refused
        // number is not reported as failed and so takes no place in the list.
        if (verdict == BlacklistVerdict::allowed) list.attempt_failed(three_attempts, now_ms);
        return verdict;
    };
    // Twelve numbers with one failure each fill the list. The thirteenth is then put off although
    // it has not failed.
    for (int number = 0; number < 12; ++number) EXPECT_EQ(fail(std::to_string(number)), BlacklistVerdict::allowed);
    EXPECT_EQ(fail("99"), BlacklistVerdict::delayed);
    // The clock has not moved since 5 failed, yet it is allowed, so `check` itself does not apply
    // the 20 s delay. The success that follows removes 5 and makes room for 99.
    EXPECT_EQ(list.check("5", now_ms), BlacklistVerdict::allowed);
    list.attempt_succeeded();
    EXPECT_EQ(fail("99"), BlacklistVerdict::allowed);
}

}  // namespace
