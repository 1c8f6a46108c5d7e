// The card, at register level: a PCI bridge that moves samples by DMA, and the line codec behind it.
//
// Both rings advance together, a period at a time. At each edge the card stores what it heard, raises its interrupt,
// and only then begins the next period, so that a rate which the handler sets applies to the whole of it.
#pragma once

#include <array>
#include <vector>

#include "rig/kernel/machine.h"
#include "rig/line/converter.h"
#include "rig/line/noise.h"

namespace rig {

class Card final : public PciFunction {
public:
    Card(Machine& machine, Jack& jack);
    ~Card() override;

    std::uint8_t read(int region, std::uint32_t offset) override;
    void write(int region, std::uint32_t offset, std::uint8_t value) override;

    bool running() const { return period_end_.pending(); }
    SampleRate rate() const { return converter_.rate(); }

    bool codec_comes_up = true;
    int loop_current_reading = 10;  // off hook, in steps of 3.3 mA; 31 is an overload

    // See each period's samples: as fetched from memory, and before they are stored there.
    std::function<void(std::span<const std::int16_t>)> on_transmit;
    std::function<void(std::span<std::int16_t>)> on_receive;

private:
    std::uint32_t word(int offset) const;
    void set_word(int offset, std::uint32_t value);
    std::span<std::int32_t> period_in(int ring) const;
    void start_dma();
    void begin_period();
    void end_period();
    void receive();

    Machine& machine_;
    Jack& jack_;
    Converter converter_;
    Clock::Alarm period_end_;
    std::array<std::uint8_t, 256> registers_{};
    std::size_t period_ = 0;
    std::vector<std::int16_t> played_, heard_;
    std::vector<float> looped_;  // on its way through the filters, in the test loop
    GaussianNoise loop_noise_{1};
};

}  // namespace rig
