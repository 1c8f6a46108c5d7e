// A data pump without the rest of the modem: its own context and shared memory, plugged into a jack through a codec
// with the card's timing. The network wakes it for each block. Its owner takes the controller's place, with command
// packets and the line-data windows.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "modem/datapump/shell/pump.h"
#include "rig/line/converter.h"

namespace rig {

class BarePump final : private Clocked, private k41::AFECard {
public:
    using Bytes = std::vector<u8>;

    struct Packet {
        k41::DpReplyId id{};
        Bytes payload;
    };

    // The bytes received up to a status other than `data`, and that status.
    struct Frame {
        Bytes bytes;
        k41::RxWindowStatus status{};
    };

    // It starts idle and on hook, and runs until it is destroyed.
    explicit BarePump(Jack& jack);
    BarePump(const BarePump&) = delete;
    ~BarePump();

    // Returns the answer, whose id is `none` when there was none.
    Packet command(k41::DpCommandId id, const Bytes& payload = {});
    void set_hook(bool off_hook);  // the pump acts on it in its next pass

    // Queues bytes for the transmit window; `end` goes with the last of them.
    void send(std::span<const u8> bytes, k41::TxWindowStatus end = k41::TxWindowStatus::data);
    bool sending() const { return !to_send_.empty() || cram()[k41::CommRamRegister::tx_length] != 0; }
    std::size_t packets_queued() const { return to_send_.size(); }
    void stop_sending();

    k41::PumpStatus status() const { return k41::status_of(cram()[k41::CommRamRegister::modem_status]); }
    bool carrier() const { return cram()[k41::CommRamRegister::modem_status] & k41::status_bit::carrier; }
    k41::CallProgressCode call_progress() const {
        return static_cast<k41::CallProgressCode>(cram()[k41::CommRamRegister::call_progress]);
    }

    k41::pump::L1Context& ctx() { return *context_; }
    k41::CommRam& cram() { return memory_; }
    const k41::CommRam& cram() const { return memory_; }

    // What has come from the pump; the owner empties these as it likes.
    Bytes received;  // since the last frame
    std::vector<Frame> frames;
    std::vector<Packet> reports;

    // Runs after each pass, with the samples that the pass read and wrote. It may send commands.
    std::function<void(std::span<const i16> heard, std::span<const i16> written)> after_pass;
    i16 loop_current = 30;  // mA, off hook

private:
    struct Memory : k41::CommRam {
        BarePump* owner;
    };

    struct Block {
        k41::AFESampling sampling;
        std::vector<i16> samples;
    };

    Ticks next_wake() const override { return converter_.period_end(); }
    void wake() override;
    Block silence() const { return {afe_.sampling, std::vector<i16>(afe_.sampling.block)}; }
    void capture();
    void play_next();
    void serve_memory();
    k41::AFEStatus control(k41::AFEIoctlCode code, std::span<u8> argument);

    Jack& jack_;
    Converter converter_;
    k41::AFEDriverOps driver_{};
    k41::AFEContext afe_;
    Memory memory_{{}, this};
    std::unique_ptr<k41::pump::L1Context> context_;

    std::deque<Block> queued_;
    std::vector<i16> playing_, heard_;
    Block written_;  // in the format of the moment when it was written
    std::deque<i16> looped_;
    std::size_t tx_delay_ = 2;  // blocks
    i16 rx_gain_db_ = 0;
    std::deque<k41::CramDataPacket> to_send_;
};

}  // namespace rig
