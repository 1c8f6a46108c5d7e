/*
 * Runs a data pump in step with the network. At the end of each period wake() captures what was
 * heard, starts the next queued block and runs one pass, which reads and writes samples through
 * the `driver_` callbacks; what it writes waits in `queued_`. serve_memory() plays the controller:
 * it empties the reply and receive windows and refills the transmit one, which command() and
 * send() rely on.
 */
#include "rig/pump/bare_pump.h"

#include <algorithm>

namespace rig {

using namespace k41;
using Register = CommRamRegister;

BarePump::BarePump(Jack& jack) : jack_(jack), converter_(jack), context_(std::make_unique<pump::L1Context>()) {
    driver_.card = this;
    driver_.Read = [](AFECard& card, std::span<i16> block) {
        // For a few periods after a change of format, what was heard is still in the old one.
        std::vector<i16>& heard = static_cast<BarePump&>(card).heard_;
        // Cuts the block or pads it with zeros to the length asked for, so that the copy cannot
        // overrun.
        heard.resize(block.size());
        std::ranges::copy(heard, block.begin());
        return true;
    };
    driver_.Write = [](AFECard& card, std::span<const i16> block) {
        BarePump& pump = static_cast<BarePump&>(card);
        // The format stays with the samples, because `afe_.sampling` may have changed by the time
        // they play.
        pump.written_ = {pump.afe_.sampling, {block.begin(), block.end()}};
        return true;
    };
    driver_.Ioctl = driver_.AudioControl =
        driver_.GeneralControl = [](AFECard& card, AFEIoctlCode code, std::span<u8> argument) {
            return static_cast<BarePump&>(card).control(code, argument);
        };
    AFEopen(afe_, &driver_);

    LY2InitializeCRAM(
        memory_, [](CommRam* memory) { static_cast<Memory*>(memory)->owner->serve_memory(); }, nullptr);
    memory_[Register::interrupt_enable] = host_interrupt_enable;
    pump::L1config(ctx(), afe_, memory_);
    command(DpCommandId::init);

    play_next();
    jack_.network.attach(*this);
}

BarePump::~BarePump() {
    jack_.network.detach(*this);
    AFESetPulseDial(afe_, {});
    pump::L1destroy(ctx());
}

// ---- The codec.

AFEStatus BarePump::control(AFEIoctlCode code, std::span<u8> argument) {
    const auto store = [&]<class T>(T, auto& setting) {
        return with_argument<T>(argument, [&](T value) { return setting = value, AFEStatus::ok; });
    };
    switch (code) {
    case AFEIoctlCode::off_hook:
    case AFEIoctlCode::on_hook:
        jack_.set_hook(code == AFEIoctlCode::off_hook, jack_.network.now());
        return AFEStatus::ok;
    case AFEIoctlCode::set_rx_gain: return store(i16{}, rx_gain_db_);
    case AFEIoctlCode::tx_delay: return store(u8{}, tx_delay_);
    case AFEIoctlCode::get_rx_gain: return answer_with(argument, rx_gain_db_);
    case AFEIoctlCode::get_sampling: return answer_with(argument, afe_.sampling);
    case AFEIoctlCode::get_config: return answer_with(argument, AFEConfigBlock{});
    case AFEIoctlCode::loop_current:
        return answer_with(argument, jack_.off_hook() ? loop_current : loop_current_on_hook);
    case AFEIoctlCode::ring_status: return answer_with(argument, i16{jack_.ringing});
    default: return AFEStatus::ok;
    }
}

void BarePump::capture() {
    // The period just over was as long as `playing_`, so this must come before play_next()
    // replaces it.
    heard_.resize(playing_.size());
    converter_.capture(heard_, from_db(rx_gain_db_));
    if (afe_.test_mode == AFETestMode::none) return;

    // A delay line, all zeros at first. What is heard was played 2 * `delay_samples` earlier, and
    // taking out as many samples as went in keeps that delay constant.
    looped_.resize(2 * Converter::delay_samples);
    looped_.insert(looped_.end(), playing_.begin(), playing_.end());
    std::copy_n(looped_.begin(), heard_.size(), heard_.begin());
    looped_.erase(looped_.begin(), looped_.begin() + std::ssize(heard_));
}

// The next period begins before the pass runs, so with two blocks queued, what pass n writes plays in period n + 3.
void BarePump::play_next() {
    Block block = silence();
    // Usually takes one block, leaving room for the one the pass will write. If the delay drops
    // from 4 to 2 with 4 queued, it takes three, plays the third and discards the other two.
    while (queued_.size() >= tx_delay_) {
        block = std::move(queued_.front());
        queued_.pop_front();
    }
    playing_ = std::move(block.samples);
    converter_.set_rate(sample_rate(block.sampling.rate));
    converter_.play(playing_, afe_.test_mode == AFETestMode::none ? 1 : 0);
}

void BarePump::wake() {
    capture();
    play_next();
    // Emptied so that a pass that writes nothing can be told apart; silence then takes its place,
    // and the queue still gains a block.
    written_.samples.clear();
    ctx().l1Main(ctx());
    if (written_.samples.empty()) written_ = silence();
    queued_.push_back(written_);
    // A longer delay is made up of silence, behind what is already queued.
    while (queued_.size() < tx_delay_) queued_.push_back(silence());
    if (after_pass) after_pass(heard_, written_.samples);
}

// ---- The controller's side of the shared memory.

void BarePump::serve_memory() {
    if (const u8 id = std::exchange(memory_[Register::reply_id], 0)) {
        const auto payload = memory_.bytes(Register::reply_payload, memory_[Register::reply_length]);
        reports.push_back({static_cast<DpReplyId>(id), {payload.begin(), payload.end()}});
    }

    const auto bytes = memory_.bytes(Register::rx_data, std::exchange(memory_[Register::rx_length], 0));
    received.insert(received.end(), bytes.begin(), bytes.end());
    if (const u8 status = std::exchange(memory_[Register::rx_status], 0)) {
        frames.push_back({std::exchange(received, {}), static_cast<RxWindowStatus>(status)});
    }

    // Both must be zero: a packet without bytes can still carry a status that the pump has yet to
    // take.
    if (!to_send_.empty() && memory_[Register::tx_length] == 0 && memory_[Register::tx_status] == 0) {
        std::ranges::copy(bytes_of(to_send_.front()), &memory_[Register::tx_data]);
        to_send_.pop_front();
    }
}

BarePump::Packet BarePump::command(DpCommandId id, const Bytes& payload) {
    CramMailbox frame = {.id = raw(id),
                         .length = static_cast<u8>(std::min<std::size_t>(payload.size(), mailbox_capacity))};
    std::copy_n(payload.begin(), frame.length, frame.payload.begin());
    std::ranges::copy(bytes_of(frame), &memory_[Register::command_id]);

    // serve_memory() appends replies while the tasks run. The last new one is taken as the answer;
    // any before it stay in `reports`.
    const std::size_t earlier = reports.size();
    pump::ModemTasks(ctx());
    if (reports.size() == earlier) return {};
    Packet answer = std::move(reports.back());
    reports.pop_back();
    return answer;
}

void BarePump::set_hook(bool off_hook) {
    u8& relays = memory_[Register::relays];
    relays = off_hook ? relays & ~relay_bit::hook : relays | relay_bit::hook;
}

// The loop runs at least once, so an empty span still queues a packet to carry `end`. Bytes for
// two full windows and one more make three packets, and only the third gets `end`.
void BarePump::send(std::span<const u8> bytes, TxWindowStatus end) {
    do {
        CramDataPacket& window = to_send_.emplace_back();
        window.length = static_cast<u8>(std::min(bytes.size(), window.data.size()));
        std::copy_n(bytes.begin(), window.length, window.data.begin());
        bytes = bytes.subspan(window.length);
        if (bytes.empty()) window.status = raw(end);
    } while (!bytes.empty());
    serve_memory();
}

void BarePump::stop_sending() {
    to_send_.clear();
    // Withdraws the packet already in the window too, and leaves the window free for the next
    // send().
    memory_[Register::tx_length] = memory_[Register::tx_status] = 0;
}

}  // namespace rig
