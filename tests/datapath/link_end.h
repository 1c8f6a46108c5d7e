// One end of an error-controlled link without a modem around it: frames in, frames out, strings for a terminal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "modem/controller/datapath/lapm/lapm.h"
#include "modem/controller/datapath/mnp/mnp.h"

namespace test {

using namespace k41::controller;
using namespace k41::literals;
using k41::Duration;

// Holds one LAPM or MNP endpoint that a test drives by hand. Text appended to typed is what the
// link may take; next_frame() gives the frames to put on the wire, receive() brings in the far
// end's, and delivered data gathers in shown. The protocol is chosen at construction, and later
// calls branch on is_lapm. pass() must run once for every 10 ms of simulated time: it drives the
// timers, refreshes status and renews the terminal's allowance.
struct StringTerminal final : LinkTerminal {
    u16 waiting() override { return static_cast<u16>(std::min<std::size_t>(typed.size() - taken, 1024)); }
    u16 look(std::span<u8> characters) override {
        return static_cast<u16>(typed.copy(reinterpret_cast<char*>(characters.data()),
                                           std::min<std::size_t>(characters.size(), waiting()), taken));
    }
    void take(u16 count) override { taken += count; }
    // What is left of this pass's allowance: with pace 1 and one octet given it is 0 until pass()
    // clears given.
    u16 room() override { return stalled ? 0 : static_cast<u16>(std::min(1024, pace - given)); }
    void deliver(std::span<const u8> bytes) override {
        shown.append(bytes.begin(), bytes.end());
        given += static_cast<int>(bytes.size());
    }
    void deliver_break(BreakType type, u8) override { shown += "<break " + std::to_string(k41::raw(type)) + ">"; }

    std::string typed;
    std::size_t taken = 0;
    std::string shown;
    bool stalled = false;
    int pace = 1024;  // octets taken in each pass
    int given = 0;    // in this pass
};

enum class Protocol { lapm, mnp };

struct LinkSettings {
    Protocol protocol = Protocol::lapm;
    DataLinkParameters parameters{};
    V44ParameterSet v44 = v44_factory_params;
    u32 rate = 14400;
};

inline LinkSettings uncompressed(Protocol protocol, bool selective = true) {
    return {protocol, {.mnp_compression = false, .selective_retransmit = selective, .v42bis = {}}, {}};
}

struct LinkEnd {
    LinkEnd(const LinkSettings& settings, LinkStart how) : is_lapm(settings.protocol == Protocol::lapm) {
        link.rates = {settings.rate, settings.rate};
        is_lapm ? lapm.lapm_init(settings.parameters, settings.v44) : mnp.mnp_init(settings.parameters);
        is_lapm ? lapm.lapm_start(how) : mnp.mnp_start(how);
    }

    // One controller pass: 10 ms.
    void pass() {
        terminal.given = 0;
        // The timer runs on passes 10, 20 and so on, so every 100 ms, ahead of that pass's
        // background work.
        if (++passes % 10 == 0) is_lapm ? lapm.lapm_timer() : mnp.mnp_timer();
        status = is_lapm ? lapm.lapm_bg(drain_time) : mnp.mnp_bg();
    }

    bool up() const { return status == DataLinkStatus::lapm_up || status == DataLinkStatus::mnp_up; }
    const LinePacket* next_frame() { return is_lapm ? lapm.lapm_tx() : link.frames.next_to_send(); }

    void receive(std::span<const u8> frame, bool bad = false) {
        link.frames.receive_buffer()->assign(frame);
        link.frames.receive_buffer()->bad = bad;
        link.frames.frame_received();
    }

    // A true result from the protocol means that the waiting text is to be dropped, which is done
    // by moving taken to the end.
    void send_break() {
        const u16 before = terminal.waiting();
        if (is_lapm ? lapm.lapm_tx_break(0, before) : mnp.mnp_tbrk(before)) terminal.taken = terminal.typed.size();
    }

    const bool is_lapm;
    StringTerminal terminal;
    // The order of declaration matters: link is built from terminal, and both protocols from link.
    DataLink link{terminal};
    Lapm lapm{link};
    Mnp mnp{link};
    DataLinkStatus status = DataLinkStatus::establishing;
    Duration drain_time;
    int passes = 0;
};

}  // namespace test
