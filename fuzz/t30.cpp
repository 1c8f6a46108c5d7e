// Any frames and any page data from the far end, at a modem in class 2 or 2.0 whose host does as it is asked.
#include "fuzz/support/fuzzer.h"
#include "fuzz/support/resident_module.h"
#include "tests/support/fax_host.h"

using namespace test;

namespace {

// The modem under test is `a`, and `b` is the far end, in class 1.
struct Session : Call {
    explicit Session(bool sending)
        : Call(default_line, "", 1, fuzz::fresh_module(0), fuzz::fresh_module(1)), sending(sending) {}

    // Answers what the modem has said since the last look. At CONNECT it sends page data that ends
    // in '.', or the DC2 that asks for the page; after a final result it asks for the next
    // transfer.
    void play_host() {
        const std::string said = a.take_input();
        if (said.find("CONNECT") != said.npos) a.send(sending ? shielded(random_bytes(300), '.') : "\x12");
        if (said.ends_with("OK\r\n") || said.ends_with("ERROR\r\n")) a.send(sending ? "AT+FDT\r" : "AT+FDR\r");
    }

    // Types at the far end, and lets time pass until it says `awaited`.
    void step(const std::string& typed, std::string_view awaited) {
        // Old output goes first, so that an earlier OK or CONNECT can't pass for the awaited one.
        b.take_input();
        b.send(typed);
        // Waits at most 70 times 100 ms, or 7 s, and then goes on without complaint: a far end
        // that gets no answer is a case worth running too. The host of `a` gets its turn after
        // each wait that fails.
        for (int turn = 0; turn < 70 && !b.wait_for(awaited, 100_ms); ++turn) play_host();
    }

    void transmit(const std::string& command, const std::string& bytes) {
        // The silence of 70 ms and the modulation share a command line, such as AT+FTS=7;+FTM=96.
        step("AT+FTS=7;" + command + "\r", "CONNECT");
        step(shielded(bytes), "OK");
    }

    const bool sending;
};

// A length octet, then up to 255 octets; fewer if the input ends first.
std::string piece(fuzz::Input& input) {
    const auto bytes = input.bytes(input.byte());
    return {bytes.begin(), bytes.end()};
}

}  // namespace

FUZZ(input) {
    constexpr const char* settings[] = {"AT+FCLASS=2;+FBUG=1", "AT+FCLASS=2.0;+FNR=1,1,1,1;+FIE=1"};
    constexpr const char* modulations[] = {"+FTM=96", "+FTM=24", "+FTM=145", "+FTM=146"};
    Session call(input.byte() & 1);
    call.a.command(input.one_of(settings));
    call.b.command("AT+FCLASS=1");
    (call.sending ? call.a : call.b).send("ATD" + std::to_string(call.sending ? 102 : 101) + "\r");
    (call.sending ? call.b : call.a).wait_for("RING");
    if (!call.sending) call.a.send("ATA\r");
    // The answering side speaks first. If `b` answers, it gets CONNECT as a sender and closes its
    // first frame with an empty one; if `b` has called, nothing is typed and it only waits for the
    // frame from `a`.
    call.step(call.sending ? "ATA\r" : "", "CONNECT");
    call.step(call.sending ? shielded("") : "", "OK");

    // The limit is looked at only between actions, so the last one may run past it.
    for (const Duration end = call.now() + 40_s; !input.empty() && call.now() < end;) {
        switch (const u8 action = input.byte()) {
        case 'r': call.step("AT+FRH=3\r", "OK"); break;
        case 'w': call.step("AT+FTS=250\r", "OK"); break;
        case 'z': call.transmit(input.one_of(modulations), std::string(1900, '\0')); break;
        case 'd':
        case 'h': {
            const char* const modulation = input.one_of(modulations);
            // 'd' sends the piece as it is, while 'h' makes an HDLC stream of two pieces.
            call.transmit(modulation, action == 'd' ? piece(input) : hdlc_stream({piece(input), piece(input)}));
            break;
        }
        // Any other octet sends control frames. With 'o' one more goes first: its control octet
        // 0x03 says that another frame follows, so the modem answers CONNECT, while 0x13 marks the
        // last one and brings OK.
        default:
            call.step("AT+FTH=3\r", "CONNECT");
            if (action == 'o') call.step(shielded("\xFF\x03" + piece(input)), "CONNECT");
            call.step(shielded("\xFF\x13" + piece(input)), "OK");
        }
    }
    fuzz::expect_recovery(call.a);
}
