// Caller ID in its three forms, from an independent sender.
#include "tests/support/far_end_peer.h"
#include "tests/support/pump_pair.h"

namespace {

using namespace test;
using namespace k41;
using namespace std::string_literals;

using Fields = std::vector<std::pair<int, std::string>>;

const Fields single_data = {{CLASS_SDMF_CALLERID, ""}, {0, "12310830"}, {0, "5551234567"}};
const Fields multiple_data = {{CLASS_MDMF_CALLERID, ""}, {MCLASS_CALLER_NUMBER, "555"}, {MCLASS_CALLER_NAME, "ADA"}};
const Fields ntt_data = {{JCLIP_MDMF_CALLERID, ""}, {JCLIP_CALLER_NUMBER, "035"}};
const Fields dtmf_data = {{CLIP_DTMF_C_TERMINATED, ""}, {CLIP_DTMF_C_CALLER_NUMBER, "5551234890"}};

const std::string single_bytes = "\x04\x12"s + "123108305551234567";
const std::string multiple_bytes = "\x80\x0A\x02\x03"s + "555" + "\x07\x03" + "ADA";
const std::string ntt_bytes = "\x90\x81\x87\x90\x82\xC0\x05\x82\x03\x30\x33\x35\x90\x03";

TEST(CallerIdPeer, EveryFormReachesTheController) {
    using enum CallerIdType;
    const struct {
        CidRelayCommand command;
        CallerIdType type;
        int standard;
        const Fields& fields;
        std::string expected;  // up to the check sum
    } cases[] = {
        {CidRelayCommand::on, bellcore, ADSI_STANDARD_CLASS, single_data, single_bytes},
        {CidRelayCommand::on, bellcore, ADSI_STANDARD_CLIP, multiple_data, multiple_bytes},
        {CidRelayCommand::on, ntt, ADSI_STANDARD_JCLIP, ntt_data, ntt_bytes},
        {CidRelayCommand::on, dtmf, ADSI_STANDARD_CLIP_DTMF, dtmf_data, "A5551234890C"},
        {CidRelayCommand::on, fsk_or_dtmf, ADSI_STANDARD_CLIP, multiple_data, '\0' + multiple_bytes},
        {CidRelayCommand::on, fsk_or_dtmf, ADSI_STANDARD_CLIP_DTMF, dtmf_data, "\xFF"s + "A5551234890C"},
        {CidRelayCommand::during_call, bellcore, ADSI_STANDARD_CLASS, single_data, single_bytes},
        {CidRelayCommand::during_call, bellcore, ADSI_STANDARD_CLASS, multiple_data, multiple_bytes},
    };
    for (const auto& row : cases) {
        for (const double loss_db : {3, 12}) {
            SCOPED_TRACE(testing::Message() << "case " << &row - cases << ", loss " << loss_db);
            const bool on_hook = row.command == CidRelayCommand::on;
            PumpBench bench({.loss_db = loss_db});
            PumpEnd modem(bench, bench.line.a, "modem");
            FarEnd exchange(bench.line.b);
            modem.pump.set_hook(!on_hook);
            bench.wait(20_ms);
            modem.pump.command(DpCommandId::init_call_progress, {!on_hook, 1});
            modem.pump.command(DpCommandId::cid_relay, {raw(row.command), 0, raw(row.type), 0});
            bench.wait(300_ms);

            exchange.send_caller_id(row.standard, row.fields, on_hook);
            bench.wait_until([&] { return modem.pump.received.size() >= row.expected.size(); }, 3_s);
            EXPECT_EQ(modem.take_received().substr(0, row.expected.size()), row.expected);
            bench.wait(1500_ms);
            EXPECT_NE(modem.ctx().callerIdOn, on_hook) << "on hook, reception ends by itself";
        }
    }
}

}  // namespace
