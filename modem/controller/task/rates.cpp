#include "modem/controller/task/rates.h"

#include <algorithm>

#include "modem/controller/at/registers.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/task/link_reports.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/transport/command.h"

namespace k41::controller {
namespace {

constexpr int v34_rate_count = 14;

// PCM rates go in steps of 8000 / 6 bit/s: step 21 is 28,000 and step 43 is 57,333.
constexpr u16 pcm_rate(int step) { return static_cast<u16>(step * 4000 / 3); }
constexpr int slowest_pcm_step = 21, fastest_pcm_step = 43;

// The pump's own order of the downstream rates: the bits of a PCM mask's low half, the line-rate codes from 32 and the
// indexes from 1 of its link report all follow it. It leaves out the steps that follow.
constexpr u8 main_pcm_steps[] = {25, 28, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43};
constexpr u8 other_pcm_steps[] = {21, 22, 23, 24, 26, 27, 29, 30};

constexpr std::optional<int> main_pcm_index(u16 rate) {
    const auto* found = std::ranges::find(main_pcm_steps, rate, pcm_rate);
    return found == std::end(main_pcm_steps) ? std::nullopt : std::optional<int>(found - main_pcm_steps);
}

u16 v34_mask(u16 slowest, u16 fastest) {
    u16 mask = 0;
    for (int bit = 0; bit < v34_rate_count; ++bit)
        if (const int rate = rate_step * (bit + 1); rate >= slowest && rate <= fastest) mask |= 1 << bit;
    return mask;
}

// The high half has a bit for each of the eleven slowest rates.
u32 pcm_mask(u16 slowest, u16 fastest) {
    constexpr int high_half = 16, high_half_rates = 11;
    u32 mask = 0;
    for (int step = slowest_pcm_step; step <= fastest_pcm_step; ++step) {
        if (pcm_rate(step) < slowest || pcm_rate(step) > fastest) continue;
        if (step < slowest_pcm_step + high_half_rates) mask |= 1u << (high_half + step - slowest_pcm_step);
        if (const auto index = main_pcm_index(pcm_rate(step))) mask |= 1u << *index;
    }
    return mask;
}

// V.32bis 5.3: the bit of each rate in a rate signal.
u16 v32_rate_mask(int rate) {
    switch (rate) {
    case 4800: return 0x0020;
    case 7200: return 0x0200;
    case 9600: return 0x0040;
    case 12000: return 0x0400;
    case 14400: return 0x1000;
    default: return 0;
    }
}

u16 v34_rate_of(int index) { return rate_step * std::clamp(index, 1, v34_rate_count); }

u16 downstream_rate_of(std::size_t index) {
    if (index <= std::size(main_pcm_steps)) return pcm_rate(main_pcm_steps[std::max<std::size_t>(index, 1) - 1]);
    return pcm_rate(other_pcm_steps[std::min(index - std::size(main_pcm_steps), std::size(other_pcm_steps)) - 1]);
}

// Index 1 is 24,000 bit/s.
u16 pcm_upstream_rate_of(int index) { return index == 0 ? 0 : pcm_rate(17 + index); }

DpV34Info ask_link_report() {
    const CramMailbox& reply = ask_dsp(Command(DpCommandId::get_v34_info));
    return {reply_word(reply, 0), reply_word(reply, 1), reply_word(reply, 2), reply.payload[6], reply.payload[7]};
}

void get_pcm_speeds() {
    const DpV34Info report = ask_link_report();
    V92_PCM_Active = (report.quality & 0xFF) == 1;
    tx_bit_rate = V92_PCM_Active ? pcm_upstream_rate_of(report.upstream_rate) : v34_rate_of(report.upstream_rate);
    rx_bit_rate = downstream_rate_of(report.downstream_rate);
}

void get_legacy_speeds() {
    const auto code = static_cast<RateCode>(ask_dsp(Command(DpCommandId::get_bit_rate)).payload[0]);
    const u16 rate = code >= RateCode::bps2400  ? v34_rate_of(v34_rate_index(code))
                     : code == RateCode::bps300 ? 300
                                                : 1200;
    tx_bit_rate = code == RateCode::tx75_rx1200 ? 75 : rate;
    rx_bit_rate = code == RateCode::tx1200_rx75 ? 75 : rate;
}

}  // namespace

RateSequence rate_sequence_for(Modulation modulation, RateWindow rates) {
    if (modulation <= Modulation::v34) {
        rates.max_tx = rates.max_rx = std::min(rates.max_tx, rates.max_rx);
        rates.min_tx = rates.min_rx = std::max(rates.min_tx, rates.min_rx);
    }
    const u16 tx_mask = v34_mask(rates.min_tx, rates.max_tx);
    return {tx_mask, modulation == Modulation::v90 ? tx_mask : v34_mask(rates.min_rx, rates.max_rx),
            pcm_mask(rates.min_rx, rates.max_rx)};
}

void modem_update_rate_seq(Modulation modulation, RateWindow rates) {
    if (modulation <= Modulation::v22bis) return;
    const bool rate_is_fixed = bps_adjust || (modulation < Modulation::v32bis && !autofallback);
    if (modem_status == PumpStatus::connected && rate_is_fixed) {
        if (modulation <= Modulation::v34) rates.max_tx = rates.max_rx = std::min(rates.max_tx, rates.max_rx);
        rates.min_tx = rates.max_tx;
        rates.min_rx = rates.max_rx;
    }
    const RateSequence sequence = rate_sequence_for(modulation, rates);
    mt_set_rate_seq(sequence.tx_mask, sequence.rx_mask, sequence.pcm_mask);
}

void mt_set_rate_seq(u16 tx_mask, u16 rx_mask, u32 pcm_mask) {
    send_pkt_to_dsp(
        Command(DpCommandId::set_rate_word).word(tx_mask).word(rx_mask).word(pcm_mask).word(pcm_mask >> 16));
}

RateCode translate_to_dsp_line_rate(u16 rate) {
    constexpr int first_pcm_code = 32;
    if (rate == 300) return RateCode::bps300;
    if (rate == 75 || rate == 1200) return RateCode::bps1200;
    if (rate != 0 && rate % rate_step == 0 && rate <= 36000) return v34_rate_code(rate / rate_step);
    const auto index = main_pcm_index(rate);
    return index ? static_cast<RateCode>(first_pcm_code + *index) : RateCode::bps14400;
}

u16 next_common_v32bis_rate(u16 wanted) {
    if (wanted == tx_bit_rate) return 0;
    const int step = wanted > tx_bit_rate ? rate_step : -rate_step;
    const int slowest = std::max(requested_rates.min_tx, requested_rates.min_rx);
    const int fastest = std::min(requested_rates.max_tx, requested_rates.max_rx);
    for (int rate = wanted; v32_rate_mask(rate) != 0; rate += step)
        if (remote_rate_mask & v32_rate_mask(rate) && rate >= slowest && rate <= fastest) return rate;
    return 0;
}

void get_modulation_mode() {
    auto mode = static_cast<Modulation>(ask_dsp(Command(DpCommandId::get_mode)).payload[0]);
    if (mode == Modulation::v34_symmetric) mode = Modulation::v34;
    if (mode == Modulation::v32bis && !modulation_mode_ass[modulation_row::v32bis].enabled) mode = Modulation::v32;
    if (mode == Modulation::v22 && modulation_mode_negotiated == Modulation::bell212) mode = Modulation::bell212;
    modulation_mode_negotiated = mode;
}

void get_modulation_speeds() {
    last_tx_bit_rate = tx_bit_rate;
    last_rx_bit_rate = rx_bit_rate;
    V92_PCM_Active = false;
    switch (modulation_mode_negotiated) {
    case Modulation::v90:
    case Modulation::v92: get_pcm_speeds(); break;
    case Modulation::v34: get_v34_modulation_speeds(); break;
    default: get_legacy_speeds();
    }
    if (pound_ud.first_tx_rate == 0) pound_ud.first_tx_rate = tx_bit_rate;
    if (pound_ud.first_rx_rate == 0) pound_ud.first_rx_rate = rx_bit_rate;
    pound_ud.last_tx_rate = tx_bit_rate;
    pound_ud.last_rx_rate = rx_bit_rate;
}

DpV34Info get_v34_modulation_speeds() {
    const DpV34Info report = ask_link_report();
    const u16 from_caller = v34_rate_of(report.link >> v34_link::call_to_answer_shift & v34_link::rate_mask);
    const u16 to_caller = v34_rate_of(report.link >> v34_link::answer_to_call_shift & v34_link::rate_mask);
    tx_bit_rate = sr14::originating ? from_caller : to_caller;
    rx_bit_rate = sr14::originating ? to_caller : from_caller;
    v34_src_negotiated = report.link & v34_link::source_rate_control;
    v34_aux_ch_negotiated = report.link & v34_link::aux_channel;
    if (report.link & v34_link::far_end_renegotiated) {
        NegotiateLogAdd("Renegotiate*");
        ++reneg_count;
        ++pound_ud.renegotiations;
    }
    return report;
}

}  // namespace k41::controller
