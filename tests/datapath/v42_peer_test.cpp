// V.42bis and LAPM against spandsp's.
#include <gtest/gtest.h>
#include <spandsp.h>

#include <cmath>
#include <random>

#include "rig/line/station.h"
#include "tests/datapath/link_end.h"
#include "tests/datapath/octets.h"
#include "tests/support/call.h"
#include "tests/support/sample_data.h"

namespace {

using namespace test;

// Runs our V.42bis and LAPM against spandsp's at three depths: the coders over whole strings, LAPM
// bit by bit through HDLC, and a whole call through a V.22bis modem. spandsp works through C
// callbacks that get a user pointer; static functions turn it back into the string or object, so
// data waits in strings on both sides. LapmWithPeer moves the bits itself in run_for(), while
// PeerModem is driven by the audio blocks of its station. In each case the received data must
// equal what was sent.
void append_to_string(void* string, const uint8_t* bytes, int count) {
    if (count > 0) static_cast<std::string*>(string)->append(bytes, bytes + count);
}

// Taking erases, so what is left in source is what the peer has not yet fetched. An empty source
// gives 0.
int take_from(std::string& source, uint8_t* bytes, int room) {
    const std::size_t count = source.copy(reinterpret_cast<char*>(bytes), room);
    source.erase(0, count);
    return static_cast<int>(count);
}

struct PeerCoder {
    explicit PeerCoder(const V42bisParameters& p)
        : state(v42bis_init(nullptr, p.P0, p.P1, p.P2, append_to_string, &encoded, 256, append_to_string, &decoded,
                            256)) {}
    ~PeerCoder() { v42bis_free(state), std::free(state); }

    // Declared before state, whose initialiser hands their addresses to spandsp. The callbacks
    // write there, so a PeerCoder must stay where it was built.
    std::string encoded, decoded;
    v42bis_state_t* state;
};

constexpr V42bisParameters sizes[] = {{3, 512, 6}, {3, 1024, 250}, {3, 2048, 32}, {3, 4096, 32}};

TEST(V42bisPeer, StreamsCrossBothWaysThroughWrapsFlushesAndModeChanges) {
    const std::string data = mixed_data(200'000, 7000);
    for (const V42bisParameters& parameters : sizes) {
        // Pieces of 1 to 40 octets bring a flush every few codewords; the long ones leave the
        // dictionary to fill and wrap between flushes.
        for (std::size_t longest_piece : {40, 200'000}) {
            SCOPED_TRACE(testing::Message() << parameters.P1 << " codewords, pieces to " << longest_piece);
            std::mt19937 random(1);
            PeerCoder peer(parameters);
            // Ours share one store when it holds both dictionaries; a larger one goes one way, from one end to another.
            V42bis ours, other_end;
            const bool shared = parameters.P1 <= v42bis_max_codewords;
            ASSERT_TRUE(ours.BTInit({shared ? compress_both : compress_transmit, parameters.P1, parameters.P2}));
            if (!shared) {
                ASSERT_TRUE(other_end.BTInit({compress_receive, parameters.P1, parameters.P2}));
            }
            V42bisEncoder& encoder = ours.encoder;
            V42bisDecoder& decoder = shared ? ours.decoder : other_end.decoder;
            CoderOutput out;

            std::string encoded, decoded;
            for (std::size_t at = 0; at < data.size();) {
                const std::string piece = data.substr(at, 1 + random() % longest_piece);
                at += piece.size();
                // The output is emptied after each octet and each flush, so it holds the result of
                // one step at a time.
                for (char c : piece) encoder.BTEncode(c, out), drain(out, encoded);
                encoder.BTFlush(out), drain(out, encoded);
                v42bis_compress(peer.state, octets_of(piece).data(), static_cast<int>(piece.size()));
                v42bis_compress_flush(peer.state);
            }

            v42bis_decompress(peer.state, octets_of(encoded).data(), static_cast<int>(encoded.size()));
            // Without the flush the last decoded octets could stay in spandsp's buffer and be
            // missing from the comparison.
            v42bis_decompress_flush(peer.state);
            EXPECT_TRUE(peer.decoded == data) << std::ranges::mismatch(data, peer.decoded).in1 - data.begin();
            // Equal data alone would also pass if nothing were compressed. Fewer than 180,000
            // octets for 200,000 shows that the compressed mode was really in use.
            EXPECT_LT(encoded.size(), data.size() * 9 / 10);

            for (char c : peer.encoded) {
                ASSERT_TRUE(decoder.BTDecode(c, out)) << "after " << decoded.size();
                drain(out, decoded);
            }
            EXPECT_TRUE(decoded == data) << std::ranges::mismatch(data, decoded).in1 - data.begin();
            EXPECT_LT(peer.encoded.size(), data.size() * 9 / 10);
        }
    }
}

// Our LAPM and spandsp's, bit by bit at 28800 bit/s, with spandsp's HDLC standing in for the pump's.
class LapmWithPeer {
public:
    // The peer takes the opposite role and starts without the detection phase. The deframer is
    // told to report bad frames too, so that our end gets to see and count them.
    explicit LapmWithPeer(bool we_call)
        : ours(uncompressed(Protocol::lapm), we_call ? LinkStart::originate : LinkStart::answer),
          peer_(v42_init(nullptr, !we_call, false, supply, deliver, this)),
          framer_(hdlc_tx_init(nullptr, false, 1, false, next_frame, this)),
          deframer_(hdlc_rx_init(nullptr, false, true, 1, take_frame, this)) {
        v42_set_status_callback(
            peer_, [](void*, int) {}, nullptr);
        v42_restart(peer_);
        // A first flag gives the framer something to send; when it runs out it calls next_frame()
        // for more.
        hdlc_tx_flags(framer_, 1);
    }
    ~LapmWithPeer() { v42_free(peer_), hdlc_tx_free(framer_), hdlc_rx_free(deframer_); }

    void run_for(Duration time) {
        for (i32 pass = 0; pass < k41::ticks(time); ++pass) {
            ours.pass();
            // 28800 bit/s for the 10 ms of one pass is 288 bits, sent in both directions in step.
            for (int bit = 0; bit < 288; ++bit) {
                // An error of 1 flips the bit, inside a frame or in the flags between frames.
                v42_rx_bit(peer_, hdlc_tx_get_bit(framer_) ^ error());
                hdlc_rx_put_bit(deframer_, v42_tx_bit(peer_) ^ error());
            }
        }
    }

    std::string peer_unsent;
    std::string peer_received;
    LinkEnd ours;
    unsigned bits_per_error = 0;

private:
    // Zero means a clean line; it is tested first, so there is no division by it and no random
    // number is drawn.
    int error() { return bits_per_error != 0 && random_() % bits_per_error == 0; }

    static LapmWithPeer& self(void* pointer) { return *static_cast<LapmWithPeer*>(pointer); }
    static int supply(void* p, uint8_t* bytes, int room) { return take_from(self(p).peer_unsent, bytes, room); }
    static void deliver(void* p, const uint8_t* bytes, int count) {
        append_to_string(&self(p).peer_received, bytes, count);
    }

    static void next_frame(void* pointer) {
        hdlc_tx_state_t* framer = self(pointer).framer_;
        const LinePacket* frame = self(pointer).ours.next_frame();
        // With no frame ready a single flag fills the line, and at its end the framer asks again,
        // so a new frame waits for little more than one flag.
        frame ? hdlc_tx_frame(framer, frame->octets.data(), frame->length) : hdlc_tx_flags(framer, 1);
    }

    static void take_frame(void* pointer, const uint8_t* octets, int length, int good) {
        // spandsp reports changes of carrier and framing through the same handler as negative
        // lengths, which are no frames.
        if (length > 0) self(pointer).ours.receive({octets, std::size_t(length)}, !good);
    }

    v42_state_t* peer_;
    hdlc_tx_state_t* framer_;
    hdlc_rx_state_t* deframer_;
    std::mt19937 random_{1};
};

TEST(LapmPeer, EitherEndConnectsAndDataCrossesBitErrors) {
    for (bool we_call : {true, false}) {
        SCOPED_TRACE(we_call ? "calling" : "answering");
        LapmWithPeer link(we_call);
        link.run_for(3_s);
        ASSERT_TRUE(link.ours.up());

        // Set after the link is up. 40,000 octets are at least 320,000 bits, so about 16 errors
        // fall in each direction's data, which is why more than 5 bad frames can be expected.
        link.bits_per_error = 20'000;
        const std::string forth = random_bytes(40'000, 1), back = random_bytes(40'000, 2);
        link.ours.terminal.typed = forth;
        link.peer_unsent = back;
        link.run_for(60_s);
        EXPECT_TRUE(link.peer_received == forth) << link.peer_received.size();
        EXPECT_TRUE(link.ours.terminal.shown == back) << link.ours.terminal.shown.size();
        EXPECT_GT(link.ours.link.statistics.bad_frames_received, 5u);
    }
}

// Our receiver made busy by a terminal that takes nothing, then by one that idles it, and ready again each time: the
// peer holds back while we are busy, and nothing that it sent meanwhile is lost.
TEST(LapmPeer, NothingIsLostWhileOurReceiverIsBusy) {
    for (bool we_call : {true, false}) {
        SCOPED_TRACE(we_call ? "calling" : "answering");
        LapmWithPeer link(we_call);
        link.run_for(3_s);
        ASSERT_TRUE(link.ours.up());
        const std::string back = random_bytes(60'000, 3);
        link.peer_unsent = back;

        link.ours.terminal.stalled = true;
        link.run_for(2_s);
        // Sampled after 2 s, in which the peer has had time to learn that we are busy; from then
        // on it must fetch nothing more.
        const std::size_t unsent = link.peer_unsent.size();
        link.run_for(3_s);
        // Were nothing left, the next check would hold without the peer holding back. At 3600
        // octets a second, 2 s can take at most 7200 of the 60,000.
        EXPECT_GT(unsent, 0u);
        EXPECT_EQ(link.peer_unsent.size(), unsent);
        link.ours.terminal.stalled = false;
        link.run_for(2_s);

        link.ours.lapm.lapm_idle();
        link.run_for(3_s);
        link.ours.lapm.lapm_start(LinkStart::resume);
        // The whole 60,000 octets need about 17 s at this rate, so 30 s leave room for the rest.
        link.run_for(30_s);
        EXPECT_TRUE(link.ours.terminal.shown == back) << link.ours.terminal.shown.size();
        EXPECT_TRUE(link.ours.up());
    }
}

// A far end that is all spandsp's: V.22bis, V.42 detection and LAPM. Only the answer tone is made here.
class PeerModem {
public:
    PeerModem(rig::Jack& jack, bool calling)
        : station(jack, [this](auto heard, auto send) { serve(heard, send); }),
          calling_(calling),
          link_(v42_init(nullptr, calling, true, supply, deliver, this)),
          modem_(v22bis_init(nullptr, 2400, V22BIS_GUARD_TONE_NONE, calling, get_bit, this, put_bit, this)) {
        v42_set_status_callback(
            link_, [](void*, int) {}, nullptr);
        v42_restart(link_);
    }
    ~PeerModem() { v22bis_free(modem_), v42_free(link_); }

    rig::Station station;
    bool answered = false;
    std::string unsent, received;

private:
    static PeerModem& self(void* pointer) { return *static_cast<PeerModem*>(pointer); }
    // Ones go out until the modem has trained, so that spandsp's LAPM does not spend its detection
    // pattern on a line that carries no data yet.
    static int get_bit(void* p) { return self(p).trained_ ? v42_tx_bit(self(p).link_) : 1; }
    static void deliver(void* p, const uint8_t* bytes, int count) { append_to_string(&self(p).received, bytes, count); }
    static int supply(void* p, uint8_t* bytes, int room) { return take_from(self(p).unsent, bytes, room); }

    static void put_bit(void* p, int bit) {
        // Negative values are status reports and not bits. This one opens the sending side; bits
        // from 0 up go to the link.
        if (bit == SIG_STATUS_TRAINING_SUCCEEDED) self(p).trained_ = true;
        if (bit >= 0) v42_rx_bit(self(p).link_, bit);
    }

    void serve(std::span<const i16> heard, std::span<i16> send) {
        if (!answered) return;
        // Counts from the moment answered is set, one block of 10 ms for each call, and not from
        // the start of the call.
        const Duration time = blocks_++ * 10_ms;
        if (!calling_ && time < 2600_ms) {
            // samples_ runs on from block to block, which keeps the 2100 Hz tone free of phase
            // jumps at 8000 samples a second.
            for (i16& sample : send) sample = static_cast<i16>(5000 * std::sin(2 * M_PI * 2100 / 8000 * samples_++));
        } else if (time > (calling_ ? 5000_ms : 2675_ms)) {
            v22bis_rx(modem_, heard.data(), static_cast<int>(heard.size()));
            v22bis_tx(modem_, send.data(), static_cast<int>(send.size()));
        }
    }

    bool calling_;
    bool trained_ = false;
    int blocks_ = 0, samples_ = 0;
    v42_state_t* link_;
    v22bis_state_t* modem_;
};

TEST(LapmPeer, AWholeCallFindsLapmByDetectionInEitherRole) {
    for (bool we_call : {true, false}) {
        SCOPED_TRACE(we_call ? "calling" : "answering");
        Desk desk;
        PeerModem peer(desk.exchange.add_subscriber(102), !we_call);
        ASSERT_EQ(desk.a.command("AT+MS=V22B,0;+ER=1;+A8E=0,0;+DS=0"),
                  "OK");  // the peer agrees to V.42bis, but never runs it
        if (we_call) {
            desk.a.send("ATDT102\r");
            ASSERT_TRUE(desk.clock.run_until([&] { return peer.station.ringing(); }, 20_s));
            peer.station.set_hook(true);
        } else {
            desk.exchange.place_call(102, 101);
            ASSERT_TRUE(desk.a.wait_for("RING\r\n"));
            desk.a.send("ATA\r");
        }
        // Releases serve(), which ignores the line until now, so the peer's timing starts after
        // the call has been answered or ATA sent.
        peer.answered = true;
        ASSERT_EQ(desk.a.result(), "CONNECT 2400");
        EXPECT_NE(desk.a.transcript.find("+ER: LAPM"), std::string::npos);

        const std::string forth = random_bytes(2000, 1), back = random_bytes(2000, 2);
        desk.a.send(forth);
        peer.unsent = back;
        EXPECT_TRUE(receives(desk.a, back));
        // At 2400 bit/s 2000 octets take about 7 s. Both directions run together, and the extra
        // time lets the peer's last frames arrive.
        desk.wait(3_s);
        EXPECT_TRUE(peer.received == forth) << peer.received.size();
    }
}

}  // namespace
