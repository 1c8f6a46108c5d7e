/*
 * Puts spandsp's modems and signalling behind one station callback. Starting an activity builds
 * its spandsp states and stores a function that owns them in `run_`, which the station's callback
 * then calls with each heard and send block. Replacing that function lets go of the previous
 * states. spandsp reports back through plain function pointers, which find the object again by the
 * pointer given at the start.
 */
#include "tests/support/far_end_peer.h"

namespace test {
namespace {

template <class State>
std::shared_ptr<State> own(State* state, int (*release)(State*)) {
    // The library's own release function becomes the deleter. Copies of a lambda share the state,
    // and the last one to go frees it.
    return {state, release};
}

// The callbacks hold a bare pointer, so a FarEnd must stay at its address while it is in use.
FarEnd& self(void* far_end) { return *static_cast<FarEnd*>(far_end); }
int size_of(auto block) { return static_cast<int>(block.size()); }

}  // namespace

FarEnd::FarEnd(rig::Jack& jack)
    : station(jack, [this](auto heard, auto send) {
          if (run_) run_(heard, send);
      }) {}

void FarEnd::send(std::string_view bytes) {
    for (const unsigned char byte : bytes) {
        // Ten bits, lowest first: a 0 to start, eight data bits, a 1 to stop. 0x41 becomes 0x282
        // and goes out as 0 1 0 0 0 0 0 1 0 1.
        for (int i = 0; i < 10; ++i) bits_to_send_.push_back((0x200 | byte << 1) >> i & 1);
    }
}

void FarEnd::start_fsk(int transmit_channel, int receive_channel) {
    const auto next_bit = [](void* far_end) {
        std::deque<int>& bits = self(far_end).bits_to_send_;
        // Ones between characters are the idle state of a start-stop line.
        if (bits.empty()) return 1;
        const int bit = bits.front();
        bits.pop_front();
        return bit;
    };
    const auto put_byte = [](void* far_end, int byte) {
        // Negative values are spandsp's status reports, not characters.
        if (byte >= 0) self(far_end).received += static_cast<char>(byte);
    };
    const auto framer = own(async_rx_init(nullptr, 8, ASYNC_PARITY_NONE, 1, false, put_byte, this), async_rx_free);
    const auto tx = own(fsk_tx_init(nullptr, &preset_fsk_specs[transmit_channel], next_bit, this), fsk_tx_free);
    const auto rx = own(
        fsk_rx_init(nullptr, &preset_fsk_specs[receive_channel], FSK_FRAME_MODE_ASYNC, async_rx_put_bit, framer.get()),
        fsk_rx_free);
    fsk_rx_signal_cutoff(rx.get(), -43);
    // `framer` is not used in the body but must be captured: the receiver has only a bare pointer
    // to it.
    run_ = [framer, tx, rx](auto heard, auto send) {
        fsk_rx(rx.get(), heard.data(), size_of(heard));
        fsk_tx(tx.get(), send.data(), size_of(send));
    };
}

void FarEnd::start_v8(bool calling, unsigned modulations) {
    v8_parms_t offer{};
    offer.modem_connect_tone = calling ? MODEM_CONNECT_TONES_NONE : MODEM_CONNECT_TONES_ANSAM_PR;
    offer.v92 = offer.nsf = offer.t66 = -1;
    offer.call_function = V8_CALL_V_SERIES;
    offer.modulations = modulations;
    offer.protocol = V8_PROTOCOL_LAPM_V42;
    const auto on_result = [](void* far_end, v8_parms_t* result) {
        // An offer is cut down to what both ends have: 0b0011 against our 0b0110 leaves 0b0010.
        if (result->status == V8_STATUS_V8_OFFERED) result->modulations &= self(far_end).v8_offer_;
        // Failures are stored as well, so a result alone does not mean success; its status tells.
        if (result->status > V8_STATUS_V8_OFFERED) self(far_end).v8_result = *result;
    };
    v8_offer_ = modulations;
    run_ = [v8 = own(v8_init(nullptr, calling, &offer, on_result, this), v8_free)](auto heard, auto send) {
        v8_rx(v8.get(), heard.data(), size_of(heard));
        v8_tx(v8.get(), send.data(), size_of(send));
    };
}

void FarEnd::listen_for_dtmf() {
    const auto on_digits = [](void* far_end, const char* digits, int count) {
        self(far_end).received.append(digits, count);
    };
    run_ = [rx = own(dtmf_rx_init(nullptr, on_digits, this), dtmf_rx_free)](auto heard, auto) {
        dtmf_rx(rx.get(), heard.data(), size_of(heard));
    };
}

void FarEnd::send_caller_id(int standard, const std::vector<std::pair<int, std::string>>& fields,
                            bool channel_seizure) {
    const auto tx = own(adsi_tx_init(nullptr, standard), adsi_tx_free);
    // Zero drops the channel seizure, and -1 keeps spandsp's default for the rest.
    if (!channel_seizure) adsi_tx_set_preamble(tx.get(), 0, -1, -1, -1);
    std::uint8_t message[256];
    // A length of -1 makes the first adsi_add_field begin a new message. Each call returns the
    // length that the next one continues from.
    int length = -1;
    for (const auto& [type, text] : fields) {
        length = adsi_add_field(tx.get(), message, length, static_cast<std::uint8_t>(type),
                                reinterpret_cast<const std::uint8_t*>(text.data()), size_of(text));
    }
    adsi_tx_put_message(tx.get(), message, length);
    run_ = [tx](auto, auto send) { adsi_tx(tx.get(), send.data(), size_of(send)); };
}

}  // namespace test
