#include "rig/card/card.h"

#include <algorithm>

#include "modem/common/bytes.h"
#include "modem/common/fixed_point.h"
#include "rig/kernel/fault.h"

namespace rig {
namespace {

constexpr platform::PciDevice card_identity{
    .vendor_id = 0xE159,
    .device_id = 0x0001,
    .subsystem_vendor_id = 0x0359,
    .subsystem_device_id = 0x0003,
    .irq = 11,
    .regions = {{{0xE000, 0xE0FF}, {0xFEB0'0000, 0xFEB0'00FF}}},
};

constexpr int periods = 32;

enum Register {
    dma_control = 1,
    irq_mask = 2,
    irq_status = 4,
    power_status = 6,
    receive_ring = 8,
    transmit_ring = 24,
    control_1 = 49,
    daa_control = 53,
    rate_code = 55,
    line_status = 60,
    gains = 63,
    overload = 67,
};

// From the start of each ring's registers.
constexpr int ring_start = 0, ring_end = 4, ring_position = 12;

constexpr int dma_on = 0x01, both_periods_done = 0x06, codec_busy = 0x80, test_loop = 0x02;
constexpr int off_hook = 0x01, ringing = 0x04, line_monitor = 0x08, rate_settled = 0x40, overloaded = 0x01;

// Each half of the gain register: steps of 3 dB, or silence.
float gain(int field, double db_per_step) {
    constexpr int mute = 0x8;
    return field & mute ? 0 : from_db(db_per_step * field);
}

}  // namespace

Card::Card(Machine& machine, Jack& jack)
    : PciFunction(card_identity), machine_(machine), jack_(jack), converter_(jack), period_end_(machine.clock, [this] {
          end_period();
      }) {
    machine.pci.plug(*this);
}

Card::~Card() { machine_.pci.unplug(*this); }

std::uint32_t Card::word(int offset) const { return k41::load_le32(&registers_[offset]); }
void Card::set_word(int offset, std::uint32_t value) { k41::store_le32(&registers_[offset], value); }

std::uint8_t Card::read(int, std::uint32_t offset) {
    const int stored = registers_[offset];
    switch (offset) {
    case power_status: return (stored & ~codec_busy) | (codec_comes_up ? 0 : codec_busy);
    case daa_control: return (stored & ~ringing) | (jack_.ringing ? ringing : 0);
    case line_status: return rate_settled | (jack_.off_hook() ? loop_current_reading : 0);
    case overload: return stored & ~overloaded;
    default: return stored;
    }
}

void Card::write(int, std::uint32_t offset, std::uint8_t value) {
    const int changed = registers_[offset] ^ value;
    registers_[offset] = offset == irq_status ? registers_[offset] & ~value : value;
    if (offset == daa_control && (changed & off_hook)) jack_.set_hook(value & off_hook, machine_.clock.now());
    if (offset == dma_control && (changed & dma_on)) value& dma_on ? start_dma() : period_end_.cancel();
}

std::span<std::int32_t> Card::period_in(int ring) const {
    const std::size_t bytes = played_.size() * sizeof(std::int32_t);
    return {static_cast<std::int32_t*>(machine_.pci.dma_memory(word(ring + ring_position), bytes)), played_.size()};
}

void Card::start_dma() {
    const std::size_t ring_words = (word(receive_ring + ring_end) - word(receive_ring + ring_start)) / 4 + 1;
    played_.resize(ring_words / periods);
    heard_.resize(played_.size());
    period_ = 0;
    for (const int ring : {receive_ring, transmit_ring}) set_word(ring + ring_position, word(ring + ring_start));
    converter_.start(machine_.clock.now());
    begin_period();
}

void Card::begin_period() {
    if (registers_[rate_code] >= codec_rates.size()) kernel_fault("the codec was given an unknown rate code");
    converter_.set_rate(codec_rates[registers_[rate_code]]);
    std::ranges::transform(period_in(transmit_ring), played_.begin(),
                           [](std::int32_t word) { return k41::wrap16(word); });
    if (on_transmit) on_transmit(played_);

    const bool reaches_line = jack_.off_hook() && !(registers_[control_1] & test_loop);
    converter_.play(played_, reaches_line ? gain(registers_[gains] >> 4, -3) : 0);
    period_end_.set(converter_.period_end());
}

void Card::receive() {
    const float rx_gain = gain(registers_[gains] & 0x0F, 3);
    converter_.capture(heard_, rx_gain);

    if (registers_[control_1] & test_loop) {
        constexpr float converter_noise = 4;
        const float loop_gain = rx_gain * gain(registers_[gains] >> 4, -3);
        looped_.resize(2 * Converter::delay_samples);
        for (const std::int16_t sample : played_) looped_.push_back(loop_gain * sample);
        const auto arrived = std::span(looped_).first(heard_.size());
        loop_noise_.add_to(arrived, converter_noise);
        std::ranges::transform(arrived, heard_.begin(), [](float sample) { return k41::sat16(std::lround(sample)); });
        looped_.erase(looped_.begin(), looped_.begin() + std::ssize(heard_));
    } else if (!jack_.off_hook() && !(registers_[daa_control] & line_monitor)) {
        // On hook only ringing and polarity reversals are strong enough to get in.
        constexpr int strong = 12'000;
        const bool quiet = std::ranges::none_of(heard_, [](int sample) { return std::abs(sample) > strong; });
        if (quiet && !jack_.ringing) std::ranges::fill(heard_, 0);
    }
    if (on_receive) on_receive(heard_);
    std::ranges::copy(heard_, period_in(receive_ring).begin());
}

void Card::end_period() {
    receive();
    period_ = (period_ + 1) % periods;
    const auto offset = static_cast<std::uint32_t>(period_ * played_.size() * sizeof(std::int32_t));
    for (const int ring : {receive_ring, transmit_ring})
        set_word(ring + ring_position, word(ring + ring_start) + offset);

    registers_[irq_status] |= both_periods_done;
    if (registers_[irq_status] & registers_[irq_mask]) machine_.scheduler.raise_irq(config.irq);

    // The handler may have stopped the rings, or started them afresh.
    if ((registers_[dma_control] & dma_on) && !running()) begin_period();
}

}  // namespace rig
