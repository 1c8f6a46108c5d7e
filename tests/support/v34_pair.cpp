/*
 * Drives two bare V.34 pumps through connecting, losing and regaining data mode, and carrying
 * data, with waits bounded by line time. A data check switches both ends to bit-synchronous
 * framing, sends a different stream each way and then puts both back to async. What arrives is
 * judged by its bursts of errors as well as by its wrong bits.
 */
#include "tests/support/v34_pair.h"

#include <cmath>

#include "modem/datapump/v34/phase2/phase2.h"
#include "tests/support/bit_errors.h"

namespace test {

using namespace k41::pump;

// The signal arrives at the transmit level less the line's loss, and the noise is put `db` below
// that: were the loss 20 dB, 35 dB would give -11.4 - 20 - 35 = -66.4 dBm. Fields other than the
// noise keep the struct's own defaults.
rig::LineSettings line_with_snr(double db) {
    constexpr double transmit_dbm = -11.4;
    return {.noise_dbm = transmit_dbm - default_line.loss_db - db};
}

V34Pair::V34Pair(const rig::LineSettings& settings, u64 seed) : PumpPair(settings, seed) {
    for (PumpEnd* end : ends()) {
        end->watch("phase 2", [](L1Context& ctx) { return ctx.v34.ph2.seq.row_name(); });
        end->watch("V.34 tx", [](L1Context& ctx) { return ctx.v34.tx.seq.row_name(); });
        end->watch("V.34 rx", [](L1Context& ctx) { return ctx.v34.rx.seq.row_name(); });
        end->watch("receive rate", [](L1Context& ctx) { return std::to_string(ctx.v34.rx.decoder.params.rate); });
    }
}

testing::AssertionResult V34Pair::connect(const PumpSetting& both) {
    const auto connected = PumpPair::connect(both);
    wait(50_ms + static_cast<i64>(line.settings.delay_ms) * 1_ms);  // for what the framers had left of V.8
    return connected;
}

void V34Pair::limit_symbol_rate(int symbol_rate) {
    // One bit for each symbol rate index, so an index must be below 8 to survive the cast.
    const u8 allowed = static_cast<u8>(1 << symbol_rate | 1 << baud_2400);
    for (PumpEnd* end : ends())
        end->pump.command(DpCommandId::v34_configure, {0xFF, 0x21, 0x7F, 0x75, allowed, 1, 0, 0});
}

// As a controller does: by writing the two option words into the pump's program memory once it has been told to
// connect, since the connect command starts the option word afresh.
void V34Pair::reduce_power_as_probed() {
    constexpr u16 options_word = 0x1602, features_word = 0x1603;
    constexpr u16 most_reduction_db = 7;
    // The limit in dB sits in the high byte: 7 becomes 0x0700.
    constexpr u16 options = Ph2Straps::asymmetric | most_reduction_db << 8;
    constexpr u16 features = Ph2Straps::unwritten_features & ~Ph2Straps::ignore_power_drop;
    // Nothing is written here; the pairs wait for the connect command, so call this before
    // connect().
    for (PumpEnd* end : ends()) end->after_connect = {{options_word, options}, {features_word, features}};
}

testing::AssertionResult V34Pair::reconnects(Duration limit) {
    bool a_left = false, b_left = false;
    // Each end's departure is latched, as one may be back before the other leaves. The plain &
    // matters: && would skip looking at b while a had not yet left.
    const auto both_left = [&] { return (a_left |= !a.connected()) & (b_left |= !b.connected()); };
    if (!wait_until(both_left, limit)) return testing::AssertionFailure() << "an end stayed in data mode";
    if (!wait_until([&] { return a.connected() && b.connected(); }, limit))
        return testing::AssertionFailure() << "an end never came back to data mode";
    wait(200_ms);
    for (PumpEnd* end : ends()) end->set_framing(k41::UrtMode::async);
    return testing::AssertionSuccess();
}

bool V34Pair::holds_for(Duration time) {
    // Running out of time is the success here; a drop ends the wait early.
    return !wait_until([&] { return !a.connected() || !b.connected(); }, time);
}

testing::AssertionResult V34Pair::carries_both_ways_but_for_bursts(const std::string& bytes, std::size_t most) {
    for (PumpEnd* end : ends()) end->set_framing(k41::UrtMode::bit_sync);
    wait(100_ms);
    // sent[i] is what end i is to receive. The reversed copy makes the two directions differ.
    const std::array<std::string, 2> sent = {bytes, std::string(bytes.rbegin(), bytes.rend())};
    int slowest = receive_rate(a);
    for (int i = 0; i < 2; ++i) {
        ends()[i]->take_received();
        ends()[1 - i]->send(sent[i]);
        slowest = std::min(slowest, receive_rate(*ends()[i]));
    }
    // The slower direction sets the time, in microseconds: 3000 bytes at 24000 bit/s take
    // 1,000,000, and a second is added for the delay.
    wait(1_s + Duration{static_cast<i64>(8e6 * static_cast<double>(bytes.size()) / std::max(slowest, 1))});
    auto result = testing::AssertionSuccess();
    for (int i = 0; i < 2; ++i) {
        const auto arrived = arrived_but_for_bursts(sent[i], ends()[i]->take_received(), most);
        if (!arrived) result = testing::AssertionFailure() << "ab"[i] << ": " << arrived.message();
    }
    for (PumpEnd* end : ends()) end->set_framing(k41::UrtMode::async);
    return result;
}

testing::AssertionResult arrived_but_for_bursts(const std::string& sent, const std::string& received,
                                                std::size_t most) {
    constexpr std::size_t longest_event_bits = 128;
    const std::size_t bursts = error_bursts(sent, received), wrong = bit_errors(sent, received);
    // Both limits are needed: a slip may count as a single burst, but its wrong bits soon exceed
    // 128 for each event allowed.
    if (bursts <= most && wrong <= most * longest_event_bits) return testing::AssertionSuccess();
    return testing::AssertionFailure() << wrong << " wrong bits in " << bursts << " bursts";
}

double slicer_snr(PumpEnd& end) {
    const V34RxRecord& rx = v34_of(end).rx;
    // The signal is the power of the point (unit, unit), in the scale now in use. At the training
    // level unit is 128, and an mse of 4096 gives a ratio of 1024, or 30.1 dB.
    const double unit = 128.0 * training_scale(true).level / rx.nwf.scale.level;
    return 10 * std::log10(2 * unit * unit * 128 / rx.mse);
}

}  // namespace test
