// The fax commands while there is no call.
#include "tests/support/call.h"
#include "tests/support/dialogue.h"

namespace {

using namespace test;

TEST(FaxCommands, EachClassHasItsOwn) {
    Desk desk;
    EXPECT_TRUE(desk.a.command("AT+FCLASS=?").starts_with("0,1,2,2.0"));
    expect_refused(
        desk.a, {"AT+FCLASS=1.0", "AT+FCLASS=2.1", "AT+FCLASS=80", "AT+FCLASS=", "AT+FRH=3", "AT+FTS=1", "AT+FAA=2"});
    expect_dialogue(desk.a, {{"AT+FAE=1;+FAA?;+FAA=?", "1\n(0-1)\nOK"},
                             {"AT+FCLASS=1;+FCLASS?", "1\nOK"},
                             {"AT+FTM=?;+FRH=?", "24,48,72,73,74,96,97,98,121,122,145,146\n3\nOK"},
                             {"AT+FTS=5"}});
    expect_refused(desk.a, {"AT+FTM=3", "AT+FRM=50", "AT+FTH=96", "AT+FDIS?", "AT+FIS?"});
    expect_dialogue(desk.a, {{"AT+FCLASS=2.0+FCLASS?", "2.0\nOK"},
                             {"AT+FTM=?", "ERROR"},
                             {"AT+FDIS?", "ERROR"},
                             {"AT&F+FCLASS?", "0\nOK"}});
}

TEST(FaxCommands, AReceptionWithoutACallIsAbortedByAKey) {
    Desk desk;
    desk.a.command("AT+FCLASS=1");
    EXPECT_EQ(desk.a.command("AT+FRH=3", 1_s), "");
    desk.a.send("\x11x");
    EXPECT_EQ(desk.a.result(1_s), "OK");
    EXPECT_EQ(desk.a.command("ATD101"), "BUSY");
}

TEST(FaxCommands, Class2AnswersInDecimal) {
    Desk desk;
    expect_dialogue(desk.a,
                    {{"AT+FCLASS=2;+FDCC?;+FDIS=?", "1,5,0,2,0,0,0,0\n(0-1),(0-5),(0-4),(0-2),(0-3),(0),(0),(0-7)\nOK"},
                     {"AT+FDCC=0,3,,1;+FDIS?", "0,3,0,1,0,0,0,0\nOK"},
                     {"AT+FDIS=1,5,0,2,0,1", "ERROR"},
                     {"AT+FDIS?;+FDCC?;+FDCS?", "1,5,0,2,0,0,0,0\n0,3,0,1,0,0,0,0\n0,0,0,0,0,0,0,0\nOK"},
                     {"AT+FLID=\"+44 20 Twenty places\";+FLID?;+FLID=?", "+44 20 Twenty places\n(20)(32-126)\nOK"},
                     {"AT+FLID=\"123456789012345678901\"", "ERROR"},
                     {"AT+FLID?"},
                     {"AT+FBOR=3;+FBOR?;+FPHCTO?;+FCR=0+FCR?", "3\n30\n0\nOK"},
                     {"AT+FMFR?;+FMDL?;+FBADLIN=0;+FECM=?", "Orvex\nFAX CLASS 2 (TIA/EIA SP-2388)\n0\nOK"},
                     {"AT+FK;+FDT=?;+FAXERR?;+FBUF?", "0\n2048,0,0,0\nOK"}});
    expect_refused(desk.a, {"AT+FDT", "AT+FDR", "AT+FET=2", "AT+FECM=1", "AT+FMINSP=6", "AT+FPTS=4", "AT+FDCC=2"});
}

TEST(FaxCommands, Class2Point0AnswersInHexadecimal) {
    Desk desk;
    expect_dialogue(desk.a, {{"AT+FCLASS=2.0;+FCT?;+FBS?;+FHS?;+FCQ?", "1E\n800,500\n0\n1,0\nOK"},
                             {"AT+FRQ=32,A;+FRQ?;+FRY=FF;+FRY?", "32,A\nFF\nOK"},
                             {"AT+FNR=1,,1;+FNR?;+FFC=0,0,0,0;+FFC?", "1,0,1,0\n0,0,0,0\nOK"},
                             {"AT+FNS=\"01 0A\";+FNS=\"FF\";+FNS?", "010AFF\nOK"},
                             {"AT+FNS=\"123\"", "ERROR"},
                             {"AT+FNS?"}});
    const std::string sixty(60, 'E');
    for (int piece = 0; piece < 4; ++piece) expect_dialogue(desk.a, {{"AT+FNS=\"" + sixty + "\""}});
    EXPECT_EQ(desk.a.command("AT+FNS?"), sixty + sixty + sixty + "\nOK");
    expect_refused(desk.a,
                   {"AT+FRQ=65", "AT+FCQ=1,1", "AT+FNR=3", "AT+FFC=1", "AT+FPS=6", "AT+FIS=,,,,,,1", "AT+FEA=1"});
}

}  // namespace
