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

// Bit k of a V.32 or V.34 mask is 2400 (k + 1) bit/s. A rate between two of them counts as the lower one, at either
// end of a window; a minimum below 2400 as 2400.
constexpr u16 all_v34_rates = (1u << v34_rate_count) - 1;

constexpr u16 v34_up_to(u16 rate) {
    if (rate < rate_step) return 0;
    const int top = std::min(rate / rate_step, v34_rate_count) - 1;
    return static_cast<u16>((2u << top) - 1);
}

constexpr u16 v34_from(u16 rate) {
    const int bottom = std::max(rate, rate_step) / rate_step - 1;
    return bottom >= v34_rate_count ? 0 : static_cast<u16>(all_v34_rates & ~((1u << bottom) - 1));
}

// PCM receive masks by downstream rate, 28,000 to 57,333 bit/s. Bits 16 to 26 are the rates 28,000 to 41,333; bits 0
// to 14 are 33,333, 37,333 and 41,333 to 57,333. The rates that a window offers from its maximum, and those it keeps
// from its minimum.
constexpr u32 V90_MAX_RATE_TBL[] = {
    0x10000,   0x30000,   0x70000,   0xF0000,   0x1F0001,  0x3F0001,  0x7F0001,  0xFF0003,
    0x1FF0003, 0x3FF0003, 0x7FF0007, 0x7FF000F, 0x7FF001F, 0x7FF003F, 0x7FF007F, 0x7FF00FF,
    0x7FF01FF, 0x7FF03FF, 0x7FF07FF, 0x7FF0FFF, 0x7FF1FFF, 0x7FF3FFF, 0x7FF7FFF,
};
constexpr u32 V90_MIN_RATE_TBL[] = {
    0x7FF7FFF, 0x7FF7FFF, 0x7FC7FFF, 0x7F87FFF, 0x7F07FFF, 0x7E07FFE, 0x7C07FFE, 0x7807FFE,
    0x7007FFC, 0x6007FFC, 0x4007FFC, 0x7FF8,    0x7FF0,    0x7FE0,    0x7FC0,    0x7F80,
    0x7F00,    0x7E00,    0x7C00,    0x7800,    0x7000,    0x6000,    0x4000,
};
static_assert(std::size(V90_MAX_RATE_TBL) == fastest_pcm_step - slowest_pcm_step + 1);
static_assert(std::size(V90_MIN_RATE_TBL) == std::size(V90_MAX_RATE_TBL));

constexpr u32 every_pcm_rate = V90_MIN_RATE_TBL[0];

std::size_t pcm_table_index(u16 rate) {
    constexpr int slowest = 28000, step = 1333;
    return std::min<std::size_t>(std::max(rate - slowest, 0) / step, std::size(V90_MAX_RATE_TBL) - 1);
}

// Between the fastest rate that only V.34 has and the slowest that only PCM has, the two kinds of rate interleave.
constexpr u16 fastest_v34_only_rate = 26400, slowest_pcm_only_rate = 34666;

struct ReceiveMasks {
    u16 rate;
    u16 v34;
    u32 pcm;
};

// Offered by a maximum in the overlap.
constexpr ReceiveMasks masks_up_to[] = {
    {28000, 0x07FF, 0x10000}, {28800, 0x0FFF, 0x10000}, {29333, 0x0FFF, 0x30000},  {30666, 0x0FFF, 0x70000},
    {31200, 0x1FFF, 0x70000}, {32000, 0x1FFF, 0xF0000}, {33333, 0x1FFF, 0x1F0001}, {33600, 0x3FFF, 0x1F0001},
};
// Kept by a minimum in the overlap.
constexpr ReceiveMasks masks_from[] = {
    {28000, 0x3800, 0x7FF7FFF}, {28800, 0x3800, 0x7FF7FFF}, {29333, 0x3000, 0x7FF7FFF}, {30666, 0x3000, 0x7FC7FFF},
    {31200, 0x3000, 0x7F87FFF}, {32000, 0x2000, 0x7F87FFF}, {33333, 0x2000, 0x7F07FFF}, {33600, 0x2000, 0x7E07FFE},
};

// +MS gives only listed rates; any other takes the row next to it.
const ReceiveMasks& overlap_up_to(u16 rate) {
    const auto* above = std::ranges::upper_bound(masks_up_to, rate, {}, &ReceiveMasks::rate);
    return above == std::begin(masks_up_to) ? *above : *(above - 1);
}

const ReceiveMasks& overlap_from(u16 rate) {
    const auto* found = std::ranges::lower_bound(masks_from, rate, {}, &ReceiveMasks::rate);
    return found == std::end(masks_from) ? *(found - 1) : *found;
}

ReceiveMasks receive_masks(u16 slowest, u16 fastest) {
    ReceiveMasks masks{};
    if (fastest >= slowest_pcm_only_rate) {
        masks.v34 = all_v34_rates;
        masks.pcm = V90_MAX_RATE_TBL[pcm_table_index(fastest)];
    } else if (fastest > fastest_v34_only_rate) {
        masks = overlap_up_to(fastest);
    } else {
        masks.v34 = v34_up_to(fastest);
    }
    if (slowest >= slowest_pcm_only_rate) {
        masks.v34 = 0;
        masks.pcm &= V90_MIN_RATE_TBL[pcm_table_index(slowest)];
    } else if (slowest <= fastest_v34_only_rate) {
        masks.v34 &= v34_from(slowest);
        masks.pcm &= every_pcm_rate;
    } else {
        const ReceiveMasks& kept = overlap_from(slowest);
        masks.v34 &= kept.v34;
        masks.pcm &= kept.pcm;
    }
    return masks;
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
    const u16 tx_mask = v34_up_to(rates.max_tx) & v34_from(rates.min_tx);
    const ReceiveMasks receive = receive_masks(rates.min_rx, rates.max_rx);
    return {tx_mask, modulation == Modulation::v90 ? tx_mask : receive.v34, receive.pcm};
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
