/*
 * Drives the line card through its register window: the DMA rings, the rate and gains, the hook
 * and loop current, the power and test modes. si3052Open builds the card, si3052Res supplies the
 * registers and memory, si3052Init brings the codec up, and si3052Start runs the rings, in that
 * order. si3052Int follows both rings, moves blocks through the cache and counts periods.
 * si3052Dpc does the work that is timed in periods, such as a change of rate or the steps after
 * going off hook. Requests come in through si3052Ioctl, and the CardObject holds the state that
 * they share.
 */
#include "modem/afe/si3052.h"

#include <memory>
#include <utility>

#include "modem/afe/si3052_registers.h"
#include "modem/common/identity.h"
#include "modem/services/wrappers.h"

namespace k41 {
namespace {

using namespace si3052;

constexpr u8 last_period = dma_periods - 1;

// ---- Register access

u32 read(const CardObject& card, u32 reg, int width) {
    // An offset past last_register reads as 0 here and is dropped in write, without touching the
    // port.
    return reg > last_register ? 0 : platform::io_read(card.chip.resources.registers + reg, width);
}

void write(CardObject& card, u32 reg, int width, u32 value) {
    if (reg <= last_register) platform::io_write(card.chip.resources.registers + reg, width, value);
}

u8 read8(const CardObject& card, u32 reg) { return static_cast<u8>(read(card, reg, 1)); }
u32 read32(const CardObject& card, u32 reg) { return read(card, reg, 4); }
void write32(CardObject& card, u32 reg, u32 value) { write(card, reg, 4, value); }

void write8(CardObject& card, u32 reg, u8 value) {
    // The copy lets si3052Int notice a mask register that no longer holds what was written.
    // Changes made through set and clear pass here too.
    if (reg == irq_mask) card.chip.irq_mask = value;
    write(card, reg, 1, value);
}

bool is_set(const CardObject& card, Bits bits) { return (read8(card, bits.reg) & bits.mask) != 0; }

// Reads the byte and writes it back, so the bits beside the mask keep their values. Interrupts are
// acknowledged with a plain write8 instead, because writing back the other pending bits of
// irq_status would acknowledge them as well.
void set(CardObject& card, Bits bits, bool on = true) {
    write8(card, bits.reg, static_cast<u8>((read8(card, bits.reg) & ~bits.mask) | (on ? bits.mask : 0)));
}

void clear(CardObject& card, Bits bits) { set(card, bits, false); }
void invert(CardObject& card, Bits bits) { set(card, bits, !is_set(card, bits)); }

// Polls without sleeping. The limit adds up the pauses and not the time of the reads: 10'000 us is
// at most 1000 reads.
bool wait_for(const CardObject& card, Bits bits, bool wanted, u32 limit_us) {
    constexpr u32 poll_us = 10;
    for (u32 waited = 0; waited < limit_us; waited += poll_us) {
        if (is_set(card, bits) == wanted) return true;
        kudelay(poll_us);
    }
    return false;
}

void si3052SetReg(CardObject& card, u32 reg, u32 value) {
    // The surge_flag bit is kept in the chip state and taken out before the register is written.
    // si3052Dpc looks at it to decide whether the overload protection stays on.
    if (reg == international_control) {
        card.chip.surge_flag = value & surge_flag;
        value &= ~surge_flag;
    }
    write8(card, reg, static_cast<u8>(value));
}

u32 si3052GetReg(const CardObject& card, u32 reg) { return read32(card, reg); }

// Where the numbers of each space lie in the register window. The bridge and the codec share the one window, and a
// number is its offset there.
struct SpaceWindow {
    RegisterSpace space;
    u32 first, last;
};
// A number is checked against the window of its own space, so one below first_codec_word is
// refused for the codec although the plain space takes it. Both ends are included.
constexpr SpaceWindow space_windows[] = {
    {RegisterSpace::plain, 0, last_register},
    {RegisterSpace::bridge, 0, last_bridge_register},
    {RegisterSpace::codec, first_codec_word, last_register},
};

// The offset of a register named by space | number; none for an unknown space or a number outside its space.
std::optional<u32> window_offset(u32 named) {
    // The top byte is the space and the rest the number: 0x2000004 is number 4 of the bridge.
    const auto space = static_cast<RegisterSpace>(named & ~register_number_bits);
    const u32 number = named & register_number_bits;
    const auto* window = std::ranges::find(space_windows, space, &SpaceWindow::space);
    if (window == std::end(space_windows) || number < window->first || number > window->last) return std::nullopt;
    return number;
}

AFEStatus write_named(CardObject& card, const AFERegister& reg) {
    const std::optional<u32> offset = window_offset(reg.number);
    if (!offset) return AFEStatus::refused;
    si3052SetReg(card, *offset, reg.value);
    return AFEStatus::ok;
}

AFEStatus read_named(const CardObject& card, AFERegister& reg) {
    const std::optional<u32> offset = window_offset(reg.number);
    // A refused number still sets the value to 0, so the caller does not read back what it passed
    // in.
    reg.value = offset ? si3052GetReg(card, *offset) : 0;
    return offset ? AFEStatus::ok : AFEStatus::refused;
}

// ---- DMA

u32 period_bytes(const CardObject& card) { return card.sampling.block * u32{sizeof(i32)}; }

// The end register takes the address of the last word, not the one past it: with blocks of 96 a
// period is 384 bytes, and the end lies 32 * 384 - 4 = 12284 bytes after the start. The first
// interrupt is asked for where period 1 begins.
void set_up_ring(CardObject& card, RingRegisters ring, const platform::DmaBuffer& buffer) {
    write32(card, ring.start, buffer.bus_address);
    write32(card, ring.end, buffer.bus_address + dma_periods * period_bytes(card) - sizeof(i32));
    write32(card, ring.next_irq, buffer.bus_address + period_bytes(card));
    linux_memset(buffer.memory, 0, buffer.size);
}

// The ring registers, the periods and the cache all go back to the start before the DMA is
// enabled, because si3052Int works out what to copy from them. A second call while it runs does
// nothing.
void StartDMA(CardObject& card) {
    if (card.dma_running) return;
    set_up_ring(card, receive_ring, card.chip.resources.receive);
    set_up_ring(card, transmit_ring, card.chip.resources.transmit);
    card.chip.tx_period = card.chip.rx_period = 0;
    InitCacheBuffer(card, last_period, last_period);
    set(card, dma_reset);
    clear(card, dma_reset);
    // Drops a period interrupt left over from an earlier run, which would otherwise come in as
    // soon as the enable bit is set.
    write8(card, irq_status, period_irqs);
    set(card, dma_enable);
    card.dma_running = true;
    set(card, period_irq_enable);
}

void StopDMA(CardObject& card) {
    if (!card.dma_running) return;
    clear(card, dma_enable);
    card.dma_running = false;
    clear(card, period_irq_enable);
}

// Acknowledges a ring's interrupt, asks for the next, and returns the period that the ring has reached.
u8 follow_ring(CardObject& card, RingRegisters ring, u8 irq) {
    write8(card, irq_status, irq);
    const u32 start = read32(card, ring.start);
    // At 384 bytes a period, a position 800 bytes past the start is in period 2, and the next
    // interrupt is set for the start of period 3. From period 31 it wraps to the start of the
    // ring.
    const u32 period = (read32(card, ring.position) - start) / period_bytes(card) % dma_periods;
    write32(card, ring.next_irq, start + (period + 1) % dma_periods * period_bytes(card));
    return static_cast<u8>(period);
}

// Some cards have the other crystal. Ten periods then take half as long again as they should.
void check_clock(CardObject& card) {
    constexpr u32 first_period = 100, second_period = 110;
    // At 9600 Hz and 96 samples ten periods take 100'000 us, and half as long again is 150'000,
    // which lies inside these limits.
    constexpr u32 slow_from_us = 131'073, slow_to_us = 196'608;
    if (card.period_count != first_period && card.period_count != second_period) return;
    platform::TimeOfDay time;
    linux_gettimeofday(time);
    const auto now = static_cast<u32>(time.seconds * 1'000'000 + time.microseconds);
    // The time is cut to 32 bits, but the unsigned difference stays right when it wraps between
    // the two readings.
    const u32 elapsed = now - std::exchange(card.chip.clock_check_start, now);
    if (card.period_count == second_period && elapsed >= slow_from_us && elapsed <= slow_to_us)
        invert(card, clock_select);
}

// ---- Rate, gains and speaker

// In the order of their codes.
constexpr std::array<u16, 9> codec_rates = {7200, 8000, 8229, 8400, 9000, 9600, 10286, 16000, 13714};

// A rate that is not in the table, such as 11025, becomes 9600 and not the closest one; a block of
// 200 becomes 138. load_rate relies on this, since it looks the rate up without a check of its
// own.
AFESampling nearest_supported(AFESampling asked) {
    const u16 rate = asked.rate == 10287 ? u16{10286} : asked.rate;
    return {std::ranges::count(codec_rates, rate) ? rate : AFESampling{}.rate,
            std::clamp<u16>(asked.block, smallest_block, largest_block)};
}

bool load_rate(CardObject& card) {
    // The place in codec_rates is the code, so 9600 is written as 5.
    write8(card, sample_rate,
           static_cast<u8>(std::ranges::find(codec_rates, card.sampling.rate) - codec_rates.begin()));
    clear(card, line_side_down);
    return wait_for(card, rate_settled, true, 10'000);
}

bool si3052SetSamplingRate(CardObject& card, AFESampling asked) {
    const AFESampling sampling = nearest_supported(asked);
    if (sampling == card.sampling) return true;
    // A new block size changes the length of a period, so the rings must stop before card.sampling
    // changes and be set up again after it. A change of rate alone leaves them running.
    const bool restart = card.dma_running && sampling.block != card.sampling.block;
    if (restart) StopDMA(card);
    card.sampling = sampling;
    if (!load_rate(card)) return false;
    if (restart) StartDMA(card);
    return true;
}

struct Gain {
    u8 field;
    i16 db;
};

// Both directions have four steps of 3 dB, and a last one that stands for 100.
Gain nearest_gain(int db) {
    constexpr int step_db = 3, most_steps = 4;
    // Adding 1 rounds to the nearest step: 4 dB gives one step, 5 dB gives two. 13 dB still gives
    // four steps, and from 14 dB up it is the last setting. Negative values give 0.
    const int steps = std::max(0, (db + 1) / step_db);
    if (steps > most_steps) return {0x8, 100};
    return {static_cast<u8>(steps), static_cast<i16>(steps * step_db)};
}

// The transmit side can only be turned down, so its value is passed as a loss: -6 dB is two steps,
// and a positive tx_db gives 0. The gains kept are those really set, which si3052Init loads again.
void si3052SetTxRxGain(CardObject& card, int tx_db, int rx_db) {
    const Gain tx_loss = nearest_gain(-tx_db), rx_gain = nearest_gain(rx_db);
    card.chip.tx_gain = static_cast<i16>(-tx_loss.db);
    card.chip.rx_gain = rx_gain.db;
    // Transmit goes in the high four bits and receive in the low ones: -6 dB and 3 dB give 0x21.
    write8(card, gains, static_cast<u8>(tx_loss.field << 4 | rx_gain.field));
}

void si3052SetSpeakerLevel(CardObject& card, u32 level) {
    constexpr std::array<u8, 4> volumes = {0, 32, 63, 127};
    // A level above 3 mutes the speaker, as 0 does.
    const u8 volume = level < volumes.size() ? volumes[level] : 0;
    if (volume == 0) {
        clear(card, speaker_mode);
        set(card, speaker_quiet_mode);
    }
    write8(card, speaker_left, volume);
    write8(card, speaker_right, volume);
    set(card, speaker_path);
}

// ---- The line

void si3052OnHook(CardObject& card) {
    // Ends the count that si3052Dpc steps through, so no protection or calibration step comes due
    // on a line that has been given up.
    card.chip.off_hook_periods = 0;
    card.chip.current_override = false;
    clear(card, off_hook);
}

void si3052OffHook(CardObject& card) {
    // Starts at 1 because 0 means that no count is running. The protection stays off while the
    // line is switched; si3052Dpc turns it on at count 5.
    card.chip.off_hook_periods = 1;
    clear(card, overload_protect);
    set(card, off_hook);
}

void si3052SetCallerId(CardObject& card, bool on) { set(card, line_monitor, on); }
void si3052SetRingDetectMode(CardObject& card, u32 mode) { set(card, full_wave_ring, mode == 1); }

void EnableSurgeProtectionInterrupt(CardObject& card) {
    // What was seen earlier is cleared before the route and the interrupt are opened, so that an
    // old surge does not raise one at once.
    write8(card, irq_status, surge_irq);
    clear(card, surge_seen);
    set(card, surge_route);
    set(card, surge_irq_enable);
}

void DisableSurgeProtectionInterrupt(CardObject& card) {
    clear(card, surge_route);
    clear(card, surge_irq_enable);
    clear(card, surge_seen);
    write8(card, irq_status, surge_irq);
}

i16 measure_loop_current(CardObject& card) {
    if (card.chip.current_override) return loop_current_override;
    if (!is_set(card, off_hook)) return loop_current_on_hook;
    const int reading = read8(card, line_status) & loop_current_mask;
    // A step is 3.3 mA, so a reading of 10 is 33 mA. With all bits of the mask set, or the
    // overload bit, the reading is not taken as a current.
    if (reading != loop_current_mask && !is_set(card, overload)) return static_cast<i16>(reading * 33 / 10);

    // Re-arm the protection, which has tripped.
    clear(card, overload_protect);
    kudelay(250);
    set(card, overload_protect);
    return loop_current_on_hook;
}

// si3052DetectLocalPhoneStatus compares this stored value and measures nothing itself, so it sees
// a change after the next loop_current request.
i16 si3052GetLoopCurrent(CardObject& card) { return card.chip.loop_current = measure_loop_current(card); }

// A telephone in parallel takes a share of the loop current: compare each steady value with the one before it.
void si3052DetectLocalPhoneStatus(CardObject& card) {
    constexpr i32 first_baseline_periods = 250, steady_periods = 50;
    constexpr int step_ma = 4;
    SiLabs3052& chip = card.chip;
    const i16 current = is_set(card, off_hook) ? chip.loop_current : i16{0};
    if (current != std::exchange(chip.watched_current, current)) {
        chip.steady_periods = 0;
        return;
    }
    // The test is for equality, so a steady spell is judged when it reaches 50 unchanged periods,
    // or 250 while there is no baseline, and not again in each period after that.
    if (++chip.steady_periods != (chip.baseline_current == 0 ? first_baseline_periods : steady_periods)) return;
    const int before = std::exchange(chip.baseline_current, current);
    if (before == 0) return;
    // From a baseline of 30 mA, 34 counts as no change and 35 as a rise. A current of 0 means on
    // hook and is not taken for a fall.
    if (current > before + step_ma) chip.handset = HandsetStatus::current_rose;
    if (current != 0 && current < before - step_ma) chip.handset = HandsetStatus::current_fell;
}

// Periods after going off hook.
enum OffHookStep {
    // These are compared with off_hook_periods after si3052Dpc has raised it by one. Both
    // protection steps must come before the calibration ends, since that sets the count back to 0.
    arm_protection = 5,
    disarm_protection = 26,
    prepare_calibration = 50,
    calibrate = 51,
    calibrated = 78
};

// True when it is done.
bool si3052Calibrate(CardObject& card) {
    clear(card, calibration_off);
    clear(card, calibration_clear);
    switch (card.chip.off_hook_periods) {
    case prepare_calibration: set(card, calibration_manual); return false;
    case calibrate: set(card, calibration_start); return false;
    // The start bit has then been set for 78 - 51 = 27 periods. Returning true lets si3052Dpc end
    // the count.
    case calibrated:
        clear(card, calibration_start);
        clear(card, calibration_manual);
        return true;
    default: return false;
    }
}

void set_manual_calibration(SiLabs3052& chip, bool enabled) {
    // Past count 50 the calibration has been started and must run to its end, so the request is
    // ignored, though the caller still gets ok.
    if (chip.off_hook_periods > prepare_calibration) return;
    chip.calibration_enabled = enabled;
    if (!enabled) chip.off_hook_periods = 0;
}

// ---- Power and tests

void si3052SetWakeUpOnRing(CardObject& card) {
    constexpr u8 power_event_enable_and_clear = 0x81;
    set(card, wake_on_ring);
    // The configuration space is written back whole with this one byte changed, so si3052Res must
    // have read it first; until then the copy is all zeros.
    card.chip.config_space.back() |= power_event_enable_and_clear;
    card.config_space(true, card.chip.config_space);
    // An earlier ring is forgotten before the route is opened, so that it does not count as a new
    // one.
    clear(card, ring_wake_seen);
    set(card, ring_wake_route);
}

bool SetPowerD0(CardObject& card) {
    if (!si3052Init(card)) return false;
    StartDMA(card);
    return true;
}

void SetPowerD3(CardObject& card) {
    StopDMA(card);
    si3052OnHook(card);
}

void SetPowerD2(CardObject& card) {
    SetPowerD3(card);
    si3052SetWakeUpOnRing(card);
}

bool si3052SetPowerMode(CardObject& card, AFEPowerMode mode) {
    if (mode == card.power_mode) return true;
    switch (mode) {
    case AFEPowerMode::full:
        // Starting from 0 makes check_clock measure again at periods 100 and 110.
        card.period_count = 0;
        if (!SetPowerD0(card)) return false;
        break;
    case AFEPowerMode::light_sleep:
    case AFEPowerMode::wake_on_ring: SetPowerD2(card); break;
    case AFEPowerMode::off: SetPowerD3(card); break;
    default: return false;
    }
    // Recorded once the change has succeeded: after a failed start the old mode stands, and asking
    // for full power again makes another attempt.
    card.power_mode = mode;
    return true;
}

void take_line_for_test(CardObject& card, Bits loop) {
    // si3052Dpc leaves the calibration alone while this is set, because si3052Calibrate would
    // clear bits that a test has set.
    card.chip.test_holds_line = true;
    si3052OffHook(card);
    set(card, loop);
}

bool si3052SetTestingMode(CardObject& card, AFETestMode mode) {
    if (mode == card.chip.test_mode) return true;
    if (card.chip.test_holds_line) si3052OnHook(card);

    // Initialising forgets the interrupt mask and the place in the rings, so they cannot run through it.
    const bool was_running = card.dma_running;
    StopDMA(card);
    if (!si3052Init(card)) return false;

    // Must follow si3052Init, which builds the chip state afresh and puts the mode back to none.
    card.chip.test_mode = mode;
    switch (mode) {
    case AFETestMode::digital_loop: set(card, line_side_down); break;
    case AFETestMode::calibration_loop:
        set(card, calibration_manual);
        set(card, calibration_off);
        clear(card, calibration_start);
        take_line_for_test(card, test_path);
        break;
    case AFETestMode::analog_loop: take_line_for_test(card, test_path); break;
    case AFETestMode::hybrid_loop: take_line_for_test(card, test_loop); break;
    default: break;
    }
    if (was_running) StartDMA(card);
    return true;
}

// With both termination bits set the card limits its loop current, and the trip threshold comes down to match.
constexpr u16 high_current_with_limit_ma = 61;

AFEConfigBlock describe(const CardObject& card) {
    AFEConfigBlock config;
    config.vendor_id = card.vendor_id;
    config.device_id = card.device_id;
    config.tx_delay_blocks = card.cache.TxDepth - 1;
    config.dma_registers = {0x100, 0, 8, 12, 16, 20, 24, 28, 32, 36, 40};
    // One entry for each 32-bit word of the codec's window, which must fit in the 64 entries;
    // those left over stay 0.
    for (u32 i = 0, reg = first_codec_word; reg <= last_register; reg += 4) config.codec_registers[i++] = reg;
    if ((read8(card, international_control) & dc_termination_choice) == dc_termination_choice) {
        config.high_current = high_current_with_limit_ma;
    }
    return config;
}

AFEStatus status_of(bool done) { return done ? AFEStatus::ok : AFEStatus::refused; }

// A request that cannot fail once its argument has the right size.
template <class T>
AFEStatus take(std::span<u8> argument, auto action) {
    return with_argument<T>(argument, [&](T& value) {
        action(value);
        return AFEStatus::ok;
    });
}

}  // namespace

u32 si3052Open(CardObject& card, AFEDriverOps& ops, ConfigSpaceAccess config_space, const PciIdentity& pci) {
    std::construct_at(&card);
    // describe passes these fixed numbers to the pump, whichever listed card was found; the card's
    // real ones are kept in pci.
    card.vendor_id = identity::maker_vendor_id;
    card.device_id = identity::rm_device_id;
    card.pci = pci;
    card.config_space = config_space;
    card.ops = &ops;
    InitCacheBuffer(card, last_period, last_period);
    return dma_buffer_size;
}

void si3052Res(CardObject& card, const AFEResources& resources) {
    card.config_space(false, card.chip.config_space);
    card.chip.resources = resources;
}

bool si3052Init(CardObject& card) {
    SiLabs3052& chip = card.chip;
    // A change of sampling still waiting for its period is taken at once, since load_rate below
    // loads card.sampling and the blocks it waited for are dropped.
    if (chip.next_sampling) card.sampling = nearest_supported(*chip.next_sampling);

    // Each attempt may wait half a second for power and 10 ms for the rate. The second one runs
    // with the other clock setting, so a card that does not answer holds the caller for about a
    // second.
    const auto come_up = [&] { return wait_for(card, powering_up, false, 500'000) && load_rate(card); };
    if (!come_up()) {
        invert(card, clock_select);
        if (!come_up()) return false;
    }

    set(card, codec_enable);
    for (const Bits bits : {calibration_manual, calibration_off, calibration_start, calibration_clear})
        clear(card, bits);
    si3052SetSpeakerLevel(card, 0);
    si3052SetTxRxGain(card, chip.tx_gain, chip.rx_gain);
    si3052OnHook(card);
    clear(card, test_path);
    clear(card, test_loop);
    set(card, hybrid_enable);
    set(card, watchdog);
    DisableSurgeProtectionInterrupt(card);

    // A field not named here goes back to its initial value, so state that has to outlast a new
    // start must be added to this list.
    chip = {.config_space = chip.config_space,
            .resources = chip.resources,
            .next_sampling = std::nullopt,
            .tx_gain = chip.tx_gain,
            .rx_gain = chip.rx_gain,
            .calibration_enabled = true};
    InitCacheBuffer(card, last_period, last_period);
    return true;
}

void si3052Start(CardObject& card) { StartDMA(card); }
void si3052Stop(CardObject& card) { StopDMA(card); }

bool si3052Int(CardObject& card) {
    SiLabs3052& chip = card.chip;
    const u8 status = read8(card, irq_status);
    if (!(status & (period_irqs | surge_irq))) return false;
    // The mask register has lost its value: put it back and leave the interrupt unacknowledged. No
    // period is lost, since ReadDMA catches up on the next pass.
    if (read8(card, irq_mask) != chip.irq_mask) {
        write8(card, irq_mask, chip.irq_mask);
        return false;
    }
    if (status & tx_period_irq) {
        check_clock(card);
        chip.tx_period = follow_ring(card, transmit_ring, tx_period_irq);
    }
    if (status & rx_period_irq) chip.rx_period = follow_ring(card, receive_ring, rx_period_irq);
    // The two rings may interrupt separately. With transmit in period 5 and receive still in 4
    // nothing is moved; the block goes when receive reaches 5 too, so that each pass takes one in
    // and sends one out.
    if (!(status & period_irqs) || chip.tx_period != chip.rx_period) return false;

    ReadDMA(card);
    WriteDMA(card);
    ++card.period_count;
    return true;
}

void si3052Dpc(CardObject& card) {
    SiLabs3052& chip = card.chip;
    // The count must meet the due period exactly, so this has to run once for each period moved.
    if (chip.next_sampling && card.period_count == chip.next_sampling_due) {
        si3052SetSamplingRate(card, *std::exchange(chip.next_sampling, std::nullopt));
    }

    if (chip.off_hook_periods != 0) {
        ++chip.off_hook_periods;
        if (chip.calibration_enabled && !chip.test_holds_line && si3052Calibrate(card)) chip.off_hook_periods = 0;
    }
    if (chip.off_hook_periods == arm_protection) {
        if (chip.surge_interrupt_wanted) EnableSurgeProtectionInterrupt(card);
        set(card, overload_protect);
    }
    // At count 26 the protection is taken off again, unless the surge flag was set through
    // international_control.
    if (chip.off_hook_periods == disarm_protection && !chip.surge_flag) clear(card, overload_protect);

    set(card, watchdog);
    si3052DetectLocalPhoneStatus(card);
}

AFEStatus si3052Ioctl(CardObject& card, AFEIoctlCode code, std::span<u8> argument) {
    using Code = AFEIoctlCode;
    SiLabs3052& chip = card.chip;
    switch (code) {
    case Code::block_pending: return block_is_pending(card) ? AFEStatus::block_pending : AFEStatus::ok;
    case Code::off_hook: si3052OffHook(card); return AFEStatus::ok;
    case Code::on_hook: si3052OnHook(card); return AFEStatus::ok;

    case Code::get_sampling: return answer_with(argument, card.sampling);
    case Code::get_tx_gain: return answer_with(argument, chip.tx_gain);
    case Code::get_rx_gain: return answer_with(argument, chip.rx_gain);
    case Code::read_watchdog: return answer_with(argument, u32{0});
    case Code::get_config: return answer_with(argument, describe(card));
    case Code::handset_status: return answer_with(argument, chip.handset);
    case Code::loop_current: return answer_with(argument, si3052GetLoopCurrent(card));
    case Code::ring_status: return answer_with(argument, i16{is_set(card, ringing)});

    case Code::set_sampling:
        return take<AFESampling>(argument, [&](AFESampling sampling) {
            chip.next_sampling = sampling;
            // At period 100 with a depth of 3 the change is due at 102, when the blocks queued at
            // the old rate have gone out.
            chip.next_sampling_due = card.period_count + card.cache.TxDepth - 1;
        });
    case Code::speaker_level: return take<u32>(argument, [&](u32 level) { si3052SetSpeakerLevel(card, level); });
    case Code::set_tx_gain: return take<i16>(argument, [&](i16 db) { si3052SetTxRxGain(card, db, chip.rx_gain); });
    case Code::set_rx_gain: return take<i16>(argument, [&](i16 db) { si3052SetTxRxGain(card, chip.tx_gain, db); });
    case Code::ring_detect_mode: return take<u32>(argument, [&](u32 mode) { si3052SetRingDetectMode(card, mode); });
    case Code::caller_id:
    case Code::line_monitor: return take<u32>(argument, [&](u32 on) { si3052SetCallerId(card, on); });
    // Records the depth and moves nothing. SetTxDelay compares it with the old one and leaves the
    // adjustment that moves the queue.
    case Code::set_tx_depth: return take<u8>(argument, [&](u8 delay) { card.cache.TxDepth = delay + 1; });
    case Code::start_test: return take<AFETestRecord>(argument, [](AFETestRecord& record) { record[2] = 0; });
    case Code::manual_calibration: return take<u32>(argument, [&](u32 on) { set_manual_calibration(chip, on); });
    case Code::write_register:
        return with_argument<AFERegister>(argument, [&](AFERegister& reg) { return write_named(card, reg); });
    case Code::read_register:
        return with_argument<AFERegister>(argument, [&](AFERegister& reg) { return read_named(card, reg); });

    case Code::test_mode:
        return with_argument<AFETestMode>(argument,
                                          [&](auto mode) { return status_of(si3052SetTestingMode(card, mode)); });
    case Code::power_mode:
        return with_argument<AFEPowerMode>(argument,
                                           [&](auto mode) { return status_of(si3052SetPowerMode(card, mode)); });
    default: return AFEStatus::refused;
    }
}

}  // namespace k41
