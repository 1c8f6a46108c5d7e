// The fax commands while there is no call.
#include "tests/support/call.h"
#include "tests/support/dialogue.h"

namespace {

using namespace test;

// A new desk starts in class 0, where the class 1 commands +FRH and +FTS are refused. The desk
// keeps its state between the dialogues, so each list is judged in the class that the one before
// it left behind.
TEST(FaxCommands, EachClassHasItsOwn) {
    Desk desk;
    EXPECT_TRUE(desk.a.command("AT+FCLASS=?").starts_with("0,1,2,2.0"));
    expect_refused(
        desk.a, {"AT+FCLASS=1.0", "AT+FCLASS=2.1", "AT+FCLASS=80", "AT+FCLASS=", "AT+FRH=3", "AT+FTS=1", "AT+FAA=2"});
    expect_dialogue(desk.a,
                    {{"AT+FAE=1;+FAA?;+FAA=?", "1\n(0-1)\nOK"},
                     {"AT+FCLASS=1;+FCLASS?", "1\nOK"},
                     {"AT+FTM=?;+FRH=?;+FTS=?;+FRS=?", "24,48,72,73,74,96,97,98,121,122,145,146\n3\n0-255\n0-255\nOK"},
                     {"AT+FTS=5"}});
    // Each command has its own list of modulations: 3 belongs to +FRH and +FTH alone, and 96 to
    // the data commands. +FDIS and +FIS belong to classes 2 and 2.0.
    expect_refused(desk.a, {"AT+FTM=3", "AT+FRM=50", "AT+FTH=96", "AT+FDIS?", "AT+FIS?"});
    // A following '+' can start the next command without a semicolon. AT&F also takes the modem
    // back to class 0.
    expect_dialogue(desk.a, {{"AT+FCLASS=2.0+FCLASS?", "2.0\nOK"},
                             {"AT+FTM=?", "ERROR"},
                             {"AT+FDIS?", "ERROR"},
                             {"AT&F+FCLASS?", "0\nOK"}});
}

// Classes 0 and 8 are taken by their first digit; class 2.0 leaves the call record's mode as it was.
TEST(FaxCommands, ClassNamesAndTheModeTheyRecord) {
    Desk desk;
    expect_dialogue(desk.a, {{"AT+FCLASS=8.0;+FCLASS?", "8\nOK"},
                             {"AT+FCLASS=0.1;+FCLASS?", "0\nOK"},
                             {"AT+FCLASS=81;+FCLASS?", "8\nOK"},
                             {"AT+FCLASS=00;+FCLASS?", "0\nOK"}});
    // 80 is refused although 81 is taken as 8 just above, so the first digit does not settle every
    // case. The two lists have to be read together.
    expect_refused(desk.a, {"AT+FCLASS=80", "AT+FCLASS=10", "AT+FCLASS=2.00"});
    // Class 8 must be chosen first, or there would be no earlier mode for class 2.0 to leave in
    // place.
    desk.a.command("AT+FCLASS=8");
    desk.a.command("AT+FCLASS=2.0");
    EXPECT_NE(desk.a.command("AT#UD").find(" 02=02>"), std::string::npos);
}

TEST(FaxCommands, AReceptionWithoutACallIsAbortedByAKey) {
    Desk desk;
    desk.a.command("AT+FCLASS=1");
    // With no carrier to hear, the command stays pending and gives no result within the second, so
    // the OK below can only come from the abort.
    EXPECT_EQ(desk.a.command("AT+FRH=3", 1_s), "");
    desk.a.send("\x11x");
    EXPECT_EQ(desk.a.result(1_s), "OK");
    // The first terminal is number 101 itself, so dialling it gives BUSY at once. That shows the
    // modem is reading commands again.
    EXPECT_EQ(desk.a.command("ATD101"), "BUSY");
}

TEST(FaxCommands, Class2AnswersInDecimal) {
    // One desk serves the whole dialogue, so later queries show what earlier errors left behind.
    // An identity of 21 characters is refused and also clears the old one, while a missing quote
    // leaves X in place.
    Desk desk;
    // +FDCC also writes the +FDIS values, but +FDIS leaves +FDCC alone. An error does not undo the
    // values before it: +FDIS=1,5,0,2,0,1 fails at the sixth, which allows only 0 here, yet the
    // first four are kept. +FDCS stays all zeros because no session has been agreed.
    expect_dialogue(desk.a,
                    {{"AT+FCLASS=2;+FDCC?;+FDIS=?", "1,5,0,2,0,0,0,0\n(0-1),(0-5),(0-4),(0-2),(0-3),(0),(0),(0-7)\nOK"},
                     {"AT+FDCC=0,3,,1;+FDIS?", "0,3,0,1,0,0,0,0\nOK"},
                     {"AT+FDIS=1,5,0,2,0,1", "ERROR"},
                     {"AT+FDIS?;+FDCC?;+FDCS?", "1,5,0,2,0,0,0,0\n0,3,0,1,0,0,0,0\n0,0,0,0,0,0,0,0\nOK"},
                     {"AT+FLID=\"+44 20 Twenty places\";+FLID?;+FLID=?", "+44 20 Twenty places\n(20)(32-126)\nOK"},
                     {"AT+FLID=\"123456789012345678901\"", "ERROR"},
                     {"AT+FLID?"},
                     // A string needs both of its quotes, and "" clears.
                     {"AT+FLID=\"X\";+FLID=\"Y;+FLID?", "ERROR"},
                     {"AT+FLID=;+FLID?", "ERROR"},
                     {"AT+FLID?", "X\nOK"},
                     {"AT+FCIG=\"y\";+FCIG=\"\";+FCIG?", "OK"},
                     {"AT+FBOR=3;+FBOR?;+FPHCTO?;+FCR=0+FCR?", "3\n30\n0\nOK"},
                     {"AT+FMFR?;+FMDL?;+FBADLIN=0;+FECM=?", "Orvex\nFAX CLASS 2 (TIA/EIA SP-2388)\n0\nOK"},
                     {"AT+FK;+FDT=?;+FAXERR?;+FBUF?", "0\n2048,0,0,0\nOK"}});
    // +FDT, +FDR and +FET=2 are well formed and fail for want of a call. The others go just
    // outside a range, such as +FPTS=4 where 1 to 3 is allowed, or leave out the quotes.
    expect_refused(desk.a, {"AT+FDT", "AT+FDR", "AT+FET=2", "AT+FECM=1", "AT+FMINSP=6", "AT+FPTS=4", "AT+FDCC=2",
                            "AT+FLID=unquoted"});
}

TEST(FaxCommands, Class2Point0AnswersInHexadecimal) {
    // Numbers are read and written in hexadecimal here: 1E is the 30 that class 2 gives for
    // +FPHCTO, and the buffer size 800 is its 2048.
    Desk desk;
    expect_dialogue(desk.a, {{"AT+FCLASS=2.0;+FCT?;+FBS?;+FHS?;+FCQ?", "1E\n800,500\n0\n1,0\nOK"},
                             {"AT+FRQ=32,A;+FRQ?;+FRY=FF;+FRY?", "32,A\nFF\nOK"},
                             {"AT+FNR=1,,1;+FNR?;+FFC=0,0,0,0;+FFC?", "1,0,1,0\n0,0,0,0\nOK"},
                             {"AT+FNS=\"01 0A\";+FNS=\"FF\";+FNS?", "010AFF\nOK"},
                             {"AT+FNS=\"123\"", "ERROR"},
                             {"AT+FNS?"}});
    const std::string sixty(60, 'E');
    // Each piece is 60 digits, or 30 octets, and is added to what is already there. The limit is
    // 5A, or 90 octets, so the fourth piece is accepted but not kept and the query returns three.
    for (int piece = 0; piece < 4; ++piece) expect_dialogue(desk.a, {{"AT+FNS=\"" + sixty + "\""}});
    EXPECT_EQ(desk.a.command("AT+FNS?"), sixty + sixty + sixty + "\nOK");
    // The empty string clears the 90 octets first, as the next piece would otherwise be added to a
    // full store. Blanks are skipped even inside an octet, so "0 1" is 01. A missing quote leaves
    // the value alone, but an odd number of digits clears it.
    expect_dialogue(desk.a, {{"AT+FNS=\"\";+FNS=\"0 1\""},
                             {"AT+FNS?", "01\nOK"},
                             {"AT+FNS=\"AB", "ERROR"},
                             {"AT+FNS?", "01\nOK"},
                             {"AT+FNS=\"ABC\"", "ERROR"},
                             {"AT+FNS?"}});
    // 65 is one above the limit of 64, which is itself hexadecimal for 100. In +FIS the six commas
    // skip to the seventh value, where only 0 is allowed.
    expect_refused(desk.a,
                   {"AT+FRQ=65", "AT+FCQ=1,1", "AT+FNR=3", "AT+FFC=1", "AT+FPS=6", "AT+FIS=,,,,,,1", "AT+FEA=1"});
}

// What a command line gets before its result, framed exactly as the modem frames it; or ERROR.
std::string answer_to(Terminal& terminal, const std::string& line) {
    std::string reply = terminal.reply_to(line);
    // The echo ends in a carriage return and is removed only when it is there, so the answer reads
    // the same with echo on or off.
    if (reply.starts_with(line + '\r')) reply.erase(0, line.size() + 1);
    // Whatever the line printed before it failed is dropped, so the tables can say just ERROR.
    if (reply.ends_with("\r\nERROR\r\n")) return "ERROR";
    EXPECT_TRUE(reply.ends_with("\r\nOK\r\n")) << line << ": " << reply;
    // The closing OK with its framing is 6 characters. The failed check above does not stop the
    // function, so the smaller length is taken: a reply of 3 characters gives an empty string,
    // where 3 - 6 would wrap round to a huge count.
    return reply.substr(0, reply.size() - std::min<size_t>(reply.size(), 6));
}

// Each range, and each value as it starts, in the digits of its class. A blank answer is still framed.
TEST(FaxCommands, EachQueryHasItsExactAnswer) {
    using Answers = std::vector<std::pair<std::string, std::string>>;
    // The order of the lines matters, since each query sees what the lines above it set. After
    // +FRQ=65,C fails, +FRQ? gives 0,C: the first value was refused but the second was stored. An
    // empty answer means that nothing was printed, while "\r\n\r\n" is an empty value inside its
    // frame.
    const std::pair<const char*, Answers> classes[] = {
        {"AT+FCLASS=2",
         {{"AT+FDT=?", ""},
          {"AT+FDR=?", ""},
          {"AT+FK=?", ""},
          {"AT+FET=?", "\r\n(0-2)\r\n"},
          {"AT+FET?", "\r\n0\r\n"},
          {"AT+FREV?", "\r\nQMT REV 4.04 \r\n"},
          {"AT+FCIG=?", "\r\n(20-7E)\r\n"},
          {"AT+FCIG?", "\r\n\r\n"},
          {"AT+FCIG=\"Poll; me\";+FCIG?", "\r\nPoll; me\r\n"},
          {"AT+FSPL=?", "\r\n(0-1)\r\n"},
          {"AT+FSPL?", "\r\n0\r\n"},
          {"AT+FLPL=?", "\r\n(0-1)\r\n"},
          {"AT+FLPL?", "\r\n0\r\n"},
          {"AT+FPTS=?", "\r\n(1-3)\r\n"},
          {"AT+FPTS?", "\r\n1\r\n"},
          {"AT+FBUG=?", "\r\n(0-1)\r\n"},
          {"AT+FBUG?", "\r\n0\r\n"},
          {"AT+FCR=?", "\r\n(0-1)\r\n"},
          {"AT+FCR?", "\r\n1\r\n"},
          {"AT+FCQ=?", "\r\n(0-1)\r\n"},
          {"AT+FCQ=0;+FCQ?", "\r\n0\r\n"},
          {"AT+FCTCRTY=?", "\r\n(0-255)\r\n"},
          {"AT+FCTCRTY?", "\r\n0\r\n"},
          {"AT+FCTCRTY=200;+FCTCRTY?", "\r\n200\r\n"},
          {"AT+FPHCTO=?", "\r\n(0-255)\r\n"},
          {"AT+FPHCTO=100;+FPHCTO?", "\r\n100\r\n"},
          {"AT+FAXERR=?", "\r\n(0-103)\r\n"},
          {"AT+FMINSP=?", "\r\n(0-5)\r\n"},
          {"AT+FMINSP=5;+FMINSP?", "\r\n5\r\n"},
          {"AT+FBOR=?", "\r\n(0-3)\r\n"},
          {"AT+FBOR?", "\r\n0\r\n"},
          {"AT+FTBC=?;+FRBC?", "\r\n0\r\n\r\n0\r\n"},
          {"AT+FTBC=1", "ERROR"},
          {"AT+FBADMUL=?;+FREL?;+FVRFC=?;+FDFFC?;+FLNFC=?;+FWDFC?",
           "\r\n0\r\n\r\n0\r\n\r\n0\r\n\r\n0\r\n\r\n0\r\n\r\n0\r\n"},
          {"AT+FK", ""}}},
        {"AT+FCLASS=2.0",
         {{"AT+FDT=?", ""},
          {"AT+FDR=?", ""},
          {"AT+FKS=?", ""},
          {"AT+FBO=?", "\r\n(0-3)\r\n"},
          {"AT+FBO=2;+FBO?", "\r\n2\r\n"},
          {"AT+FBU=?", "\r\n(0-1)\r\n"},
          {"AT+FBU?", "\r\n0\r\n"},
          {"AT+FCC=?", "\r\n(0-1),(0-5),(0-4),(0-2),(0-3),(0),(0),(0-7)\r\n"},
          {"AT+FIS=?", "\r\n(0-1),(0-5),(0-4),(0-2),(0-3),(0),(0),(0-7)\r\n"},
          {"AT+FCC=0,3;+FIS?", "\r\n0,3,0,2,0,0,0,0\r\n"},
          {"AT+FCS?", "\r\n0,0,0,0,0,0,0,0\r\n"},
          {"AT+FLI=?", "\r\n(20-7E)\r\n"},
          {"AT+FLI?", "\r\n\r\n"},
          {"AT+FLI=\"12345678901234567890\";+FLI?", "\r\n12345678901234567890\r\n"},
          {"AT+FPI=?", "\r\n(20-7E)\r\n"},
          {"AT+FPI=\"x y\";+FPI?", "\r\nx y\r\n"},
          {"AT+FLP=?", "\r\n(0-1)\r\n"},
          {"AT+FLP?", "\r\n0\r\n"},
          {"AT+FSP=?", "\r\n(0-1)\r\n"},
          {"AT+FSP?", "\r\n0\r\n"},
          {"AT+FNR=?", "\r\n(0-1),(0-1),(0-1),(0-1)\r\n"},
          {"AT+FNR?", "\r\n0,0,0,0\r\n"},
          {"AT+FIE=?", "\r\n(0-1)\r\n"},
          {"AT+FIE?", "\r\n0\r\n"},
          {"AT+FPS=?", "\r\n(1-5)\r\n"},
          {"AT+FPS?", "\r\n1\r\n"},
          {"AT+FEA=?;+FEA?", "\r\n0\r\n\r\n0\r\n"},
          {"AT+FNS=?", "\r\n5A\r\n"},
          {"AT+FNS?", "\r\n\r\n"},
          {"AT+FCQ=?", "\r\n(0-1),(0)\r\n"},
          {"AT+FCQ=0;+FCQ?", "\r\n0,0\r\n"},
          {"AT+FCR=?", "\r\n(0-1)\r\n"},
          {"AT+FCR?", "\r\n1\r\n"},
          {"AT+FRQ=?", "\r\n(0-64),(0-FF)\r\n"},
          {"AT+FRQ?", "\r\n0,0\r\n"},
          {"AT+FRQ=65,C", "ERROR"},
          {"AT+FRQ?", "\r\n0,C\r\n"},
          {"AT+FCT=?", "\r\n(0-FF)\r\n"},
          {"AT+FCT=C8;+FCT?", "\r\nC8\r\n"},
          {"AT+FRY=?", "\r\n(0-FF)\r\n"},
          {"AT+FRY=AB;+FRY?", "\r\nAB\r\n"},
          {"AT+FMS=?", "\r\n(0-5)\r\n"},
          {"AT+FMS=3;+FMS?", "\r\n3\r\n"},
          {"AT+FFC=?", "\r\n(0),(0),(0),(0)\r\n"},
          {"AT+FMR?", "\r\nQMT REV 4.04 \r\n"},
          {"AT+FKS", ""}}},
    };
    for (const auto& [setting, answers] : classes) {
        // Each class gets a new desk, so that its first queries see the defaults and not what the
        // other class set.
        Desk desk;
        desk.a.command(setting);
        for (const auto& [line, answer] : answers)
            EXPECT_EQ(answer_to(desk.a, line), answer) << setting << ": " << line;
    }
}

}  // namespace
