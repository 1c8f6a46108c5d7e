/*
 * Puts a spandsp fax modem on the line as a station. The constructor picks the modem for the mode
 * and hides it behind four functions; serve() then feeds it the line's samples while listening and
 * takes samples from it while sending. The modem calls back for bits through next_bit() and
 * take_bit(). Listening and sending exclude each other: send_burst() ends listening, and listen()
 * has to be called again afterwards.
 */
#include "tests/support/fax_modem_peer.h"

#include <spandsp.h>

#include "tests/support/serial_bits.h"

namespace test {

// The three modems behind one face.
struct FaxModemPeer::Modem {
    // Short training matters to V.17 alone; the functions for the other two modems ignore the
    // flag.
    std::function<void(bool short_training)> restart_receiver;
    std::function<void(bool short_training, bool echo_protection)> restart_transmitter;
    std::function<int(const i16*, int)> receive;
    std::function<int(i16*, int)> transmit;
};

FaxModemPeer::FaxModemPeer(PumpBench& bench, rig::Jack& jack, const FaxMode& mode)
    : bench_(bench), station_(jack, [this](auto in, auto out) { serve(in, out); }) {
    // Lambdas without captures convert to the plain function pointers that spandsp takes. The
    // object itself travels as user data, so it must stay at one address for its whole life.
    const auto get_bit = [](void* self) { return static_cast<FaxModemPeer*>(self)->next_bit(); };
    const auto put_bit = [](void* self, int bit) { static_cast<FaxModemPeer*>(self)->take_bit(bit); };
    const int bps = mode.bps;
    constexpr float level = -10;

    if (mode.is_v17()) {
        // The functions below hold copies of these pointers, so the spandsp states live as long as
        // modem_ and are freed with it. They are shared because std::function needs callables that
        // can be copied.
        const std::shared_ptr<v17_rx_state_t> rx(v17_rx_init(nullptr, bps, put_bit, this), v17_rx_free);
        const std::shared_ptr<v17_tx_state_t> tx(v17_tx_init(nullptr, bps, false, get_bit, this), v17_tx_free);
        v17_tx_power(tx.get(), level);
        // v17_tx_restart takes the tone flag before the short-training flag, the reverse of the
        // order in Modem.
        modem_.reset(new Modem{[=](bool brief) { v17_rx_restart(rx.get(), bps, brief); },
                               [=](bool brief, bool tone) { v17_tx_restart(tx.get(), bps, tone, brief); },
                               [=](const i16* in, int n) { return v17_rx(rx.get(), in, n); },
                               [=](i16* out, int n) { return v17_tx(tx.get(), out, n); }});
    } else if (mode.modulation == FaxModulation::v29) {
        const std::shared_ptr<v29_rx_state_t> rx(v29_rx_init(nullptr, bps, put_bit, this), v29_rx_free);
        const std::shared_ptr<v29_tx_state_t> tx(v29_tx_init(nullptr, bps, false, get_bit, this), v29_tx_free);
        v29_tx_power(tx.get(), level);
        v29_rx_signal_cutoff(rx.get(), -45.5f);  // as for fax; it starts at a leased line's
        modem_.reset(new Modem{[=](bool) { v29_rx_restart(rx.get(), bps, false); },
                               [=](bool, bool tone) { v29_tx_restart(tx.get(), bps, tone); },
                               [=](const i16* in, int n) { return v29_rx(rx.get(), in, n); },
                               [=](i16* out, int n) { return v29_tx(tx.get(), out, n); }});
    } else {
        const std::shared_ptr<v27ter_rx_state_t> rx(v27ter_rx_init(nullptr, bps, put_bit, this), v27ter_rx_free);
        const std::shared_ptr<v27ter_tx_state_t> tx(v27ter_tx_init(nullptr, bps, false, get_bit, this), v27ter_tx_free);
        v27ter_tx_power(tx.get(), level);
        modem_.reset(new Modem{[=](bool) { v27ter_rx_restart(rx.get(), bps, false); },
                               [=](bool, bool tone) { v27ter_tx_restart(tx.get(), bps, tone); },
                               [=](const i16* in, int n) { return v27ter_rx(rx.get(), in, n); },
                               [=](i16* out, int n) { return v27ter_tx(tx.get(), out, n); }});
    }
}

// Defaulted here, where Modem is complete, as unique_ptr needs for deleting it. The station is the
// last member and so is destroyed before the modem that it serves from.
FaxModemPeer::~FaxModemPeer() = default;

void FaxModemPeer::listen(bool short_training) {
    modem_->restart_receiver(short_training);
    received.clear();
    // Reset together with `received`, because take_bit() uses this count as the position of the
    // next bit.
    bits_received_ = 0;
    listening_ = true;
}

void FaxModemPeer::hear(std::span<const i16> samples) {
    modem_->receive(samples.data(), static_cast<int>(samples.size()));
}

void FaxModemPeer::send_burst(std::string_view bytes, bool short_training, bool echo_protection) {
    modem_->restart_transmitter(short_training, echo_protection);
    // Only a view is kept. That holds because this call does not return before the burst is over,
    // unless the wait runs out.
    to_send_ = bytes;
    bits_sent_ = 0;
    listening_ = false;
    sending_ = true;
    bench_.wait_until([&] { return !sending_; }, 600_s);
    bench_.wait(200_ms + 1_ms * static_cast<i64>(bench_.line.settings.delay_ms));
}

void FaxModemPeer::serve(std::span<const i16> in, std::span<i16> out) {
    // Recording goes on whether or not the peer is listening.
    if (recording) heard.insert(heard.end(), in.begin(), in.end());
    if (listening_) hear(in);
    // The end of the data does not end the burst: the modem still has its closing signal to send.
    // Only a block without any samples clears the flag and releases send_burst().
    if (sending_) sending_ = modem_->transmit(out.data(), static_cast<int>(out.size())) > 0;
}

int FaxModemPeer::next_bit() {
    // Makes the transmitter shut down in its own time; returning any bit instead would prolong the
    // data.
    if (bits_sent_ == 8 * to_send_.size()) return SIG_STATUS_END_OF_DATA;
    return bit_of(to_send_, bits_sent_++);
}

void FaxModemPeer::take_bit(int bit) {
    // Negative values are spandsp's reports, such as carrier or training changes, and must not
    // enter the data.
    if (bit < 0) return bench_.note("peer", signal_status_to_str(bit));
    append_bit(received, bits_received_++, bit);
}

void send_far_burst(PumpBench& bench, const FaxMode& mode, bool peer_sends, std::string_view bytes) {
    bench.wait(75_ms);
    if (peer_sends) {
        // The temporary peer lives to the end of this statement, so it stays on the line for the
        // whole burst.
        FaxModemPeer(bench, bench.line.b, mode).send_burst(bytes);
    } else {
        PumpEnd sender(bench, bench.line.b, "sender");
        send_burst(bench, sender, mode, bytes);
    }
}

}  // namespace test
