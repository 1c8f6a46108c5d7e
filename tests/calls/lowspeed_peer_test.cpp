// V.21, Bell 103, V.8 and DTMF, from the tty, against an independent far end.
#include "tests/support/call.h"
#include "tests/support/far_end_peer.h"

namespace {

using namespace test;

// The base class builds the desk and `far` is initialised next, so the constructor's body finds
// subscriber 202 already in place. The body uses EXPECT throughout, because ASSERT returns from
// the function and cannot stand in a constructor.
class PeerCall : public Desk {
public:
    // Leaves the call put through, with the modem starting up.
    PeerCall(std::string_view setting, bool modem_calls, const rig::LineSettings& line) : Desk(line) {
        EXPECT_EQ(a.command(setting), "OK");
        if (modem_calls) {
            // Sent without waiting for a result: none can come until the test has started the far
            // end's signals, after this constructor.
            a.send("ATDT202\r");
            EXPECT_TRUE(clock.run_until([&] { return far.station.ringing(); }, 10_s));
            far.station.set_hook(true);
        } else {
            exchange.place_call(202, a.number);
            EXPECT_TRUE(a.wait_for("RING\r\n"));
            a.send("ATA\r");
            EXPECT_TRUE(clock.run_until([&] { return exchange.state(202) == rig::CallState::talking; }, 10_s));
        }
    }

    void expect_data_both_ways() {
        const std::string bytes = all_byte_values();
        wait(1_s);
        // Whatever the far end took for data while the carriers came up is dropped, for the
        // comparison below is with the whole of what it received.
        far.received.clear();
        a.send(bytes);
        far.send(bytes);
        EXPECT_TRUE(receives(a, bytes));
        // The two directions need not finish together, so the far end gets another second for its
        // last bytes.
        wait(1_s);
        EXPECT_EQ(far.received, bytes);
    }

    FarEnd far{exchange.add_subscriber(202)};
};

// A plain answer tone, as V.25 has it.
void send_answer_tone(PeerCall& call) {
    modem_connect_tones_tx_state_t* tone = modem_connect_tones_tx_init(nullptr, MODEM_CONNECT_TONES_ANS);
    {
        // The station's callback uses `tone`, so the inner scope ends the station before the tone
        // is freed.
        rig::Station sender(call.exchange.jack(202),
                            [&](auto, auto send) { modem_connect_tones_tx(tone, send.data(), 80); });
        call.wait(3_s);
    }
    modem_connect_tones_tx_free(tone);
}

TEST(LowSpeedPeer, V21AndBell103CarryDataInBothRoles) {
    struct Channels {
        const char* setting;
        int caller, answerer;
    };
    // The peer numbers the Bell 103 channels from the top.
    for (const auto& [setting, caller, answerer] : {Channels{"AT\\N0+MS=V21,0", FSK_V21CH1, FSK_V21CH2},
                                                    Channels{"AT\\N0+MS=BELL103,0", FSK_BELL103CH2, FSK_BELL103CH1}}) {
        for (const bool modem_calls : {true, false}) {
            SCOPED_TRACE(testing::Message() << setting << (modem_calls ? " calls" : " answers"));
            PeerCall call(setting, modem_calls, default_line);
            // Only the V.21 caller is given an answer tone first; the Bell 103 caller connects on
            // the carrier alone.
            if (modem_calls && caller == FSK_V21CH1) send_answer_tone(call);
            // The far end takes the role that the modem leaves: when the modem calls on V.21, the
            // far end sends on channel 2 and listens on channel 1.
            call.far.start_fsk(modem_calls ? answerer : caller, modem_calls ? caller : answerer);
            ASSERT_EQ(call.a.result(15_s), "CONNECT 300");
            call.expect_data_both_ways();
        }
    }
}

TEST(LowSpeedPeer, V8AgreesOnV21InBothRoles) {
    for (const bool modem_calls : {true, false}) {
        SCOPED_TRACE(modem_calls ? "calling" : "answering");
        PeerCall call("AT\\N0", modem_calls, default_line);
        // The far end also offers V.26bis, which must be gone from the result: only V.21 is common
        // to both.
        call.far.start_v8(!modem_calls, V8_MOD_V21 | V8_MOD_V26BIS);
        ASSERT_TRUE(call.clock.run_until([&] { return call.far.v8_result.has_value(); }, 15_s));
        EXPECT_EQ(call.far.v8_result->status, V8_STATUS_V8_CALL);
        EXPECT_EQ(call.far.v8_result->call_function, V8_CALL_V_SERIES);
        EXPECT_EQ(call.far.v8_result->modulations, V8_MOD_V21);

        call.far.start_fsk(modem_calls ? FSK_V21CH2 : FSK_V21CH1, modem_calls ? FSK_V21CH1 : FSK_V21CH2);
        ASSERT_EQ(call.a.result(5_s), "CONNECT 300");
        call.expect_data_both_ways();
    }
}

TEST(LowSpeedPeer, ReadsEveryDtmfKey) {
    Desk desk;
    FarEnd far(desk.exchange.add_subscriber(202));
    far.listen_for_dtmf();
    // The commas hold back the keys while the far end rings and is taken off the hook. The number
    // itself is dialled before that, so 202 is not among the keys received.
    desk.a.send("ATDT202,,0123456789*#ABCD;\r");
    ASSERT_TRUE(desk.clock.run_until([&] { return far.station.ringing(); }, 10_s));
    far.station.set_hook(true);
    EXPECT_EQ(desk.a.result(), "OK");
    desk.wait(200_ms);
    EXPECT_EQ(far.received, "0123456789*#ABCD");
}

}  // namespace
