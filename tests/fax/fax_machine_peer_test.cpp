// Pages to and from an independent fax machine on the line. This is what proves the constellations, the frames and
// the T.4 codes, any of which could be wrong in the same way at both of our own ends.
#include <spandsp.h>

#include "rig/line/station.h"
#include "tests/fax/tiff_peer.h"
#include "tests/support/fax_host.h"
#include "tests/support/fax_page.h"
#include "tests/support/live_rig.h"

namespace {

using namespace test;

// Number 102. It sends `document` as the caller; without one, it answers and receives.
class FaxMachine {
public:
    // The document decides the role: fax_init is told that this is the calling side exactly when
    // there is something to send. The call to 101 is placed last, when the file and the handler
    // are ready.
    FaxMachine(Desk& desk, const std::vector<Page>& document = {}, bool error_correction = false)
        : desk_(desk),
          fax_(fax_init(nullptr, !document.empty())),
          station_(desk.exchange.add_subscriber(102), [this](auto heard, auto send) { run(heard, send); }) {
        t30_state_t* const t30 = fax_get_t30_state(fax_);
        // Makes fax_tx fill the whole block with silence when it has nothing to say. run() ignores
        // the count it returns and so relies on this.
        fax_set_transmit_on_idle(fax_, true);
        t30_set_ecm_capability(t30, error_correction);
        t30_set_tx_ident(t30, "102");
        // The library takes a plain function pointer, so the lambda captures nothing and gets the
        // object through the user pointer. The machine must therefore stay at one address during
        // the call.
        t30_set_phase_e_handler(
            t30, [](t30_state_t*, void* self, int code) { static_cast<FaxMachine*>(self)->outcome_ = code; }, this);
        if (document.empty()) {
            t30_set_rx_file(t30, file_.c_str(), -1);
        } else {
            write_tiff(file_, document);
            t30_set_tx_file(t30, file_.c_str(), -1, -1);
            desk.exchange.place_call(102, 101);
        }
    }
    ~FaxMachine() { fax_free(fax_); }

    // Runs the simulated clock until phase E reports a code, for at most 60 s. The tests call this
    // before received(), so that the file is read after the call has ended.
    std::string outcome() {
        desk_.clock.run_until([&] { return outcome_.has_value(); }, 60_s);
        return outcome_ ? t30_completion_code_to_str(*outcome_) : "still running";
    }

    std::vector<Page> received() const { return read_tiff(file_); }

private:
    void run(std::span<const i16> heard, std::span<i16> send) {
        if (station_.ringing()) station_.set_hook(true);
        // Until the call is up the machine hears and sends nothing, so its timers, which count
        // samples, do not start early. Once it has been up, in_call_ keeps it running after the
        // other end hangs up, so that it can still reach phase E.
        if (desk_.exchange.state(102) != rig::CallState::talking && !in_call_) return;
        in_call_ = true;
        // fax_rx takes a buffer that it may write to, and what was heard is const, hence the copy.
        std::vector<i16> samples(heard.begin(), heard.end());
        fax_rx(fax_, samples.data(), samples.size());
        fax_tx(fax_, send.data(), send.size());
    }

    Desk& desk_;
    // The order of these members matters: the path needs the folder, and the station's callback
    // uses fax_, which must be set up before it.
    ScratchFolder scratch_;
    const std::string file_ = scratch_.path / "document.tif";
    fax_state_t* fax_;
    rig::Station station_;
    bool in_call_ = false;
    std::optional<int> outcome_;
};

CodedLines lines_of(const Page& page) { return lines_in(page_bytes(code_1d(page))); }

struct Mode {
    const char* name;
    // V.17 has one number for long training and another for the short training before page data,
    // as in 145 and 146. The older modulations use one number for both. The byte rate is the bit
    // rate over 8, so 14400 gives 1800.
    int training, data, bytes_per_second;
    const char* dcs_octet;  // fine resolution, one-dimensional
};

// In the order in which the machine falls back.
constexpr Mode modes[] = {
    {"V17_14400", 145, 146, 1800, "62"}, {"V17_12000", 121, 122, 1500, "6A"}, {"V17_9600", 97, 98, 1200, "66"},
    {"V29_9600", 96, 96, 1200, "46"},    {"V17_7200", 73, 74, 900, "6E"},     {"V29_7200", 72, 72, 900, "4E"},
    {"V27ter_4800", 48, 48, 600, "4A"},  {"V27ter_2400", 24, 24, 300, "42"},
};

struct Class1WithPeer : testing::TestWithParam<Mode> {
    Class1WithPeer() { desk.a.command("AT+FCLASS=1"); }

    // The training number is different in each mode, so it serves as the seed and gives each mode
    // its own page.
    const Page page = sample_page(60, GetParam().training);
    Desk desk;
    Class1Host host{desk.a};
};

TEST_P(Class1WithPeer, Sends) {
    const Mode& mode = GetParam();
    FaxMachine machine(desk);
    desk.a.send("ATD102\r");
    ASSERT_TRUE(host.receive_after_dialling().starts_with("FF 13 80"));
    // The octet from the table tells the machine which modulation to expect, so it must match the
    // training check that follows.
    host.send({std::string("FF 13 83 00 ") + mode.dcs_octet + " 78"});
    host.send_training_check(mode.training, mode.bytes_per_second);
    ASSERT_EQ(host.receive(), "FF 13 84");
    host.send_data(mode.data, page_bytes(code_1d(page)));
    // The end of the procedure, 2F, must be confirmed with 8C before FB disconnects. Hanging up
    // sooner would spoil the machine's outcome.
    host.send({"FF 13 2F"});
    EXPECT_EQ(host.receive(), "FF 13 8C");
    host.send({"FF 13 FB"});
    EXPECT_EQ(machine.outcome(), "OK");
    EXPECT_TRUE(machine.received() == std::vector<Page>(1, page));
}

// Every training check above the rate under test is failed.
TEST_P(Class1WithPeer, Receives) {
    FaxMachine machine(desk, std::vector<Page>(1, page));
    ASSERT_TRUE(desk.a.wait_for("RING\r\n"));
    desk.a.send("ATA\r");
    host.send_after_answering({"FF 13 80 00 6E 78"});
    for (const Mode& offered : modes) {
        // The first 14 characters are five octets with their spaces, ending at the one that names
        // the rate. The octets after it are left unchecked.
        ASSERT_EQ(host.receive().substr(0, 14), std::string("FF 13 83 00 ") + offered.dcs_octet);
        const std::string check = host.receive_data(offered.training);
        // The check is about 1.5 s of zeros. One unbroken second of them is enough here, which
        // allows for damage at the edges.
        EXPECT_NE(check.find(std::string(offered.bytes_per_second, '\0')), check.npos) << offered.name;
        if (offered.training == GetParam().training) break;
        // 44 reports failed training, and the machine answers with the next mode in the table. The
        // last mode, at 2400, is reached after seven of these.
        host.send({"FF 13 44"});
    }
    host.send({"FF 13 84"});
    EXPECT_EQ(lines_in(host.receive_data(GetParam().data)), lines_of(page));
    EXPECT_EQ(host.receive(), "FF 13 2F");
    host.send({"FF 13 8C"});
    EXPECT_EQ(host.receive(), "FF 13 FB");
    EXPECT_EQ(machine.outcome(), "OK");
}

INSTANTIATE_TEST_SUITE_P(EveryMode, Class1WithPeer, testing::ValuesIn(modes),
                         [](const auto& info) { return info.param.name; });

// Between them its rows have every run-length code of both colours that fits on the page.
Page page_with_every_code() {
    Page page;
    // Runs of 0 to 63 have a code each, and longer ones are built on codes for multiples of 64, so
    // the step changes from 1 to 64 there. Flipping the row gives the same run in the other
    // colour.
    for (int run = 0; run <= page_width; run += run < 64 ? 1 : 64) {
        Row row(page_width);
        std::fill(row.begin() + run, row.end(), true);
        page.push_back(row);
        row.flip();
        page.push_back(row);
    }
    return page;
}

struct Class2WithPeer : testing::TestWithParam<bool> {
    Class2WithPeer() { desk.a.command("AT+FCLASS=2;+FLID=\"101\""); }

    // Must stay above desk, whose module is chosen by it.
    const bool error_correction = GetParam();
    const std::vector<Page> document = {page_with_every_code(), sample_page(300)};
    Desk desk{default_line, 1, {.module = error_correction ? "k41_ecm.so" : "k41.so"}};
};

TEST_P(Class2WithPeer, SendsTwoPagesInTwoDimensionalCode) {
    FaxMachine machine(desk, {}, error_correction);
    // The empty places keep the first four values, and the fifth turns on two-dimensional coding.
    // The machine's identity comes back padded on the left.
    EXPECT_TRUE(
        desk.a.command("AT+FDIS=,,,,1;D102", 30_s).starts_with("+FCON\n+FCSI:\"                 102\"\n+FDIS:1,5,"));
    for (const Page& page : document) {
        const bool last = &page == &document.back();
        desk.a.send("AT+FDT\r");
        ASSERT_TRUE(feed_page(desk.a, page_bytes(code_2d(page), 0, true)).ends_with("CONNECT"));
        ASSERT_EQ(desk.a.result(), "OK");
        EXPECT_EQ(desk.a.command("AT+FDCS?"), error_correction ? "1,5,0,2,1,1,0,0\nOK" : "1,5,0,2,1,0,0,0\nOK");
        // +FET=0 says that another page follows, and +FET=2 ends the document, so only the last
        // answer also carries the hang-up.
        EXPECT_EQ(desk.a.command(last ? "AT+FET=2" : "AT+FET=0"), last ? "+FPTS:1\n+FHNG:0\nOK" : "+FPTS:1\nOK");
    }
    EXPECT_EQ(machine.outcome(), "OK");
    EXPECT_TRUE(machine.received() == document);
}

TEST_P(Class2WithPeer, ReceivesTwoPages) {
    FaxMachine machine(desk, document, error_correction);
    ASSERT_TRUE(desk.a.wait_for("RING\r\n"));
    EXPECT_TRUE(desk.a.command("ATA", 30_s).starts_with("+FCON\n+FTSI:\"                 102\"\n+FDCS:1,5,"));
    for (const Page& page : document) {
        desk.a.send("AT+FDR\r");
        ASSERT_TRUE(accept_page(desk.a).ends_with("CONNECT"));
        desk.wait(1_s);
        // The second of waiting puts the burst inside the page data. Without error correction the
        // damaged rows would not be sent again and the comparison would fail.
        if (error_correction) desk.exchange.noise_burst(-20, rig::to_ticks(20_ms));
        // The host gets each byte with its bits in the opposite order to page_bytes, so they are
        // turned round before the lines are compared.
        EXPECT_EQ(lines_in(mirrored(take_shielded(desk.a))), lines_of(page));
        EXPECT_EQ(lines_to_result(desk.a), "+FPTS:1," + std::to_string(error_correction ? 0 : page.size()) +
                                               ",0,0,0\n+FET:" + (&page == &document.back() ? "2" : "0") + "\nOK");
    }
    EXPECT_EQ(desk.a.command("AT+FDR"), "+FHNG:0\nOK");
    EXPECT_EQ(machine.outcome(), "OK");
}

INSTANTIATE_TEST_SUITE_P(ErrorCorrection, Class2WithPeer, testing::Bool());

}  // namespace
