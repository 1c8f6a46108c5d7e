#include "modem/controller/task/line_measurements.h"

#include <algorithm>

#include "modem/common/fixed_point.h"
#include "modem/controller/task/call_setup.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/transport/dsp_memory.h"

namespace k41::controller {
namespace {

using Reply = const CramMailbox&;

// V.34 tables 1 and 2, and the PCM rate.
struct SymbolRate {
    u16 baud;
    std::array<u16, 2> carriers_hz;
};
constexpr SymbolRate symbol_rates[] = {{2400, {1600, 1800}}, {2743, {1646, 1829}}, {2800, {1680, 1867}},
                                       {3000, {1800, 2000}}, {3200, {1829, 1920}}, {3429, {1959, 1959}},
                                       {8000, {0, 0}}};

// The #UD code of each modulation.
constexpr u8 carrier_codes[] = {0x85, 0x84, 0x01, 0x01, 0x04, 0x05, 0x02, 0x03, 0x08, 0x08, 0x08, 0x09, 0x0A,
                                0x0A, 0x00, 0x00, 0x0B, 0x0D, 0x0C, 0x00, 0x00, 0x00, 0x80, 0x0E, 0x0E};

std::size_t next_reading = 0;
std::optional<i16> pcm_level;
u32 power_limit = 0;

// A phase-2 result: symbol rate, carrier, pre-emphasis, and in word 6 the projected data rate.
void take_phase2_result(Reply result, u32& baud, u32& carrier_hz) {
    const SymbolRate& rate = symbol_rates[std::min<std::size_t>(reply_word(result, 0), std::size(symbol_rates) - 1)];
    baud = rate.baud;
    carrier_hz = rate.carriers_hz[reply_word(result, 1) != 0];
}

void take_own_result(Reply result) {
    take_phase2_result(result, pound_ud.rx_symbol_rate, pound_ud.rx_carrier_hz);
    pound_ud.v34_info = reply_word(result, 6) << 20 | reply_word(result, 2) << 16;
}

void take_far_result(Reply result) {
    take_phase2_result(result, pound_ud.tx_symbol_rate, pound_ud.tx_carrier_hz);
    pound_ud.v34_info |= reply_word(result, 2) << 12 | reply_word(result, 6);
}

void take_line_measurements(Reply record) {
    pound_ud.snr = record.payload[0];
    pound_ud.near_echo_loss = reply_word(record, 1);
    pound_ud.far_echo_loss = reply_word(record, 2);
    pound_ud.mse = record.payload[6];
}

void take_pcm_level(Reply level) {
    pcm_level = level.id == raw(DpReplyId::dram_data) ? std::optional(wrap16(reply_word(level, 0))) : std::nullopt;
}

// 10 log10 x in 1/256 dB, 0 for 0, as the report has always figured it: each squaring of the mantissa takes the high
// half of the square from 16-bit halves, dropping the low halves' own product, so the last fraction bit may differ by
// one from the exact square's.
u16 ten_log_10_s(u32 x) {
    constexpr int fraction_bits = 11;
    constexpr u32 db_per_octave = 49321;  // 10 log10 2, in Q14
    if (x == 0) return 0;
    u32 log2 = 0;
    for (const int shift : {16, 8, 4, 2, 1}) {
        if (x >> (32 - shift) == 0) {
            x <<= shift;
        } else {
            log2 += shift;
        }
    }
    for (int bit = 0; bit < fraction_bits; ++bit) {
        const u32 high = x >> 16, low = x & 0xFFFF;
        const u32 square = high * high + high * low / 32768;
        log2 = log2 << 1 | square >> 31;
        x = square >> 31 ? square : square << 1;
    }
    return static_cast<u16>(log2 * db_per_octave >> 17);
}

// The PCM receiver's level is relative to the power that the digital modem was allowed.
void take_power_limit(Reply low_word) {
    constexpr int reference = 14055;  // 1/256 dB
    constexpr u32 no_far_echo = 63;
    power_limit |= reply_word(low_word, 0);
    if (pcm_level) pound_ud.rx_level = static_cast<u8>((*pcm_level * 256 - ten_log_10_s(power_limit) + reference) >> 8);
    pound_ud.far_echo_loss = no_far_echo;
}

void take_timing_offset(Reply offset) { measured_timing_offset_ppm = wrap16(reply_word(offset, 0)); }

enum class Link : u8 { either, v34, pcm };

struct Reading {
    Link link;
    DspMemLocation location;
    void (*take)(Reply);
};

// clang-format off
constexpr Reading readings[] = {
    {Link::either, DspMem::own_phase2_results, take_own_result},
    {Link::either, DspMem::far_phase2_results, take_far_result},
    {Link::either, DspMem::rx_level,           [](Reply r) { pound_ud.rx_level = reply_word(r, 0); }},
    {Link::either, DspMem::line_measurements,  take_line_measurements},
    {Link::either, DspMem::tx_level,           [](Reply r) { pound_ud.tx_level = reply_word(r, 0); }},
    {Link::pcm,    DspMem::pcm_rx_level,       take_pcm_level},
    {Link::pcm,    DspMem::pcm_timing_offset,  take_timing_offset},
    {Link::pcm,    DspMem::power_limit_high,   [](Reply r) { power_limit = u32{reply_word(r, 0)} << 16; }},
    {Link::pcm,    DspMem::power_limit_low,    take_power_limit},
    // The PCM modem cancels only the near echo, and gives its loss apart from the line measurements.
    {Link::pcm,    DspMem::pcm_echo_loss,      [](Reply r) { pound_ud.near_echo_loss = reply_word(r, 0); }},
    {Link::v34,    DspMem::v34_timing_offset,  take_timing_offset},
    {Link::v34,    DspMem::frequency_offset,   [](Reply r) { measured_frequency_offset = wrap16(reply_word(r, 0)); }},
};
// clang-format on

}  // namespace

void get_modem_diags() {
    if (pound_ud.poll_complete || modem_status != PumpStatus::connected) {
        next_reading = 0;
        return;
    }
    const Modulation modulation = modulation_mode_negotiated;
    if (next_reading == 0 && raw(modulation) < std::size(carrier_codes))
        pound_ud.tx_carrier = pound_ud.rx_carrier = carrier_codes[raw(modulation)];
    if (modulation < Modulation::v34 || next_reading == std::size(readings)) {
        pound_ud.poll_complete = true;
        return;
    }
    const Reading& reading = readings[next_reading++];
    if (reading.link == Link::either || (reading.link == Link::v34) == (modulation == Modulation::v34))
        reading.take(ReadDspMem(reading.location));
}

}  // namespace k41::controller
