// The user's data between the terminal and a protocol's frames, through whichever compressor has been agreed.
#pragma once

#include <optional>

#include "modem/controller/datapath/compression/mnp5.h"
#include "modem/controller/datapath/compression/v42bis.h"
#include "modem/controller/datapath/compression/v44.h"
#include "modem/controller/datapath/ports/line_packet.h"

namespace k41::controller {

class LinkTerminal {
public:
    virtual u16 waiting() = 0;
    // Shows the first of the waiting characters, which wait on until `take` has them.
    virtual u16 look(std::span<u8> characters) = 0;
    virtual void take(u16 count) = 0;
    virtual u16 room() = 0;
    virtual void deliver(std::span<const u8> bytes) = 0;
    virtual bool delivering() { return false; }  // it has not yet passed on all that it was given
    virtual void deliver_break(BreakType type, u8 length) = 0;

protected:
    ~LinkTerminal() = default;
};

// At most one of these is in use. The directions are this end's own.
struct AgreedCompression {
    V42bisParameters v42bis{};
    V44ParameterSet v44{};
    bool mnp5 = false;
};

class UserData {
public:
    static constexpr int receive_frames = 40;

    constexpr explicit UserData(LinkTerminal& terminal) : terminal_(terminal) {}

    void start_coders(const AgreedCompression& compression);
    // Each starts its direction's coder afresh.
    void discard_outgoing();  // what the terminal has given and no frame carries yet
    void discard_incoming();  // what has come and the terminal has not been given yet
    void discard_all() {
        discard_outgoing();
        discard_incoming();
    }

    // Appends up to `octets` to a frame; fewer only if the terminal has nothing more, and then all of it is decodable.
    void fill(LinePacket& frame, int octets);
    bool transmit_pending() const { return available() > 0 || !encoded_.empty() || flush_due_; }
    u16 available() const;  // characters from the terminal that may go now

    // A break in sequence holds back whatever the terminal sends after the next `count` characters.
    void hold_after(u16 count) { characters_to_hold_ = count; }
    void release_hold() { characters_to_hold_.reset(); }

    int free_frames() const { return received_.room(); }
    void accept(std::span<const u8> information);
    void accept_break(u8 length);
    bool receive_pending() const { return !received_.empty() || !decoded_.empty(); }

    // Gives the terminal what it has room for. False: the compressed stream is corrupt, and the rest is discarded.
    [[nodiscard]] bool deliver_data();

private:
    enum class Coder : u8 { none, v42bis, v44, mnp5 };

    struct Received {
        LinePacket information;
        std::optional<u8> break_length;
    };

    Coder coder(u8 direction) const;
    void start_encoder();
    void start_decoder();
    void encode(u8 character);
    void flush();
    bool decode(u8 octet);
    bool decode_some();

    LinkTerminal& terminal_;
    AgreedCompression compression_;
    std::optional<u16> characters_to_hold_;
    bool flush_due_ = false;
    CoderOutput encoded_;
    CoderOutput decoded_;
    Ring<Received, receive_frames> received_;
    u16 octets_decoded_ = 0;  // of the oldest frame

    V42bis v42bis_;
    V44Encoder v44_encoder_;
    V44Decoder v44_decoder_;
    Mnp5Encoder mnp5_encoder_;
    Mnp5Decoder mnp5_decoder_;
};

// Sets off a break that the terminal asks for, as LAPM and MNP both send one. A break in sequence waits behind the
// `characters_before` that the terminal sent ahead of it; an expedited one is sent at once, and so is a destructive
// one, once all that is not yet delivered has been discarded. Returns whether the break was destructive.
template <class Discard, class Send>
bool start_break(BreakType type, BreakPhase& phase, UserData& data, u16 characters_before, Discard discard, Send send) {
    switch (type) {
    case BreakType::ignored: break;
    case BreakType::in_sequence:
        phase = BreakPhase::behind_data;
        data.hold_after(characters_before);
        break;
    case BreakType::destructive: discard(); [[fallthrough]];
    case BreakType::expedited: send(); break;
    }
    return type == BreakType::destructive;
}

}  // namespace k41::controller
