/*
 * Sets up the V.92 modem and runs it block by block. The receiver goes first, and unless it
 * returns false the transmitter's sequence is run until the resampler has the symbols it wants;
 * the resulting samples go to the echo canceller and then to the codec. In data mode the drift of
 * the equaliser's peak corrects both the receiver's timing and the resampler's phase. The test
 * mode uses the same transmitter with fixed parameters and no receiver.
 */
#include "modem/datapump/pcm/v92/v92.h"

#include <memory>

#include "modem/datapump/dsp/filter_design.h"
#include "modem/datapump/pcm/pcm.h"
#include "modem/datapump/shell/pump.h"

namespace k41::pump {
namespace {

// In steps of 1 dB downwards.
constexpr auto v92TxLevel = [] {
    std::array<i16, 41> levels{};
    // Q12, from +12 dB at index 0 through 4096 at index 12 (0 dB) to 163 at index 40 (-28 dB).
    for (int i = 0; i < std::ssize(levels); ++i) levels[i] = to_fixed(cmath::from_db(12 - i), 12);
    return levels;
}();

int amplitude(int index) { return v92TxLevel[std::clamp<int>(index, 0, v92TxLevel.size() - 1)]; }

void open_transmitter(L1Context& ctx, int level, int echo_delay) {
    // Builds the whole state anew, so nothing of an earlier connection survives. Whatever sets a
    // part of it, such as the resampler's phase or cpd, has to come after this.
    V92TxState& tx = *std::construct_at(&ctx.pcm.v92);
    tx.modem = &ctx.pcm;
    tx.level = level;
    RealEcOpen(tx.echo, ctx.workMem.v92, echo_delay);
    InitTransmitter92(tx.resampler, ctx.workMem.v92);
}

void transmit_block(L1Context& ctx) {
    V92TxState& tx = ctx.pcm.v92;
    tx.symbol_count = 0;
    tx.block_written = false;
    while (!tx.block_written && tx.symbol_count < tx.resampler.symbols_wanted) SeqRun(tx, tx.seq);
    if (!tx.block_written) {
        // The drift is in taps, Q28, and the phase in 48 kHz samples, Q27: a drift of one tap
        // moves the phase by 2^25, a quarter of a sample, per block.
        if (ctx.pcm.flags.data_mode) tx.resampler.phase -= tx.drift.drift >> 3;
        Transmitter92(tx.resampler, std::span(tx.symbols).first(tx.symbol_count), tx.samples);
    }
    SetRealEcBuferSampl(tx.echo, tx.samples);
    DSPwrite_16s(*ctx.afe, tx.samples);
}

// By a parabola through the largest tap and its neighbours. In taps, Q28.
i64 peak_position(std::span<const i32> taps) {
    // The first and last taps are left out of the search so that the peak has a neighbour on both
    // sides.
    const auto peak = std::ranges::max_element(taps.subspan(1, taps.size() - 2), {}, abs_32);
    // With 50, 100 and 70 the curvature is -80 and the offset (-20 << 27) / -80 = 2^25, an eighth
    // of a tap towards the larger neighbour. A negative peak works alike, as both signs change.
    const i64 before = peak[-1], after = peak[1], curvature = before + after - 2 * i64{*peak};
    return (i64{peak - taps.begin()} << 28) + (curvature ? ((before - after) << 27) / curvature : 0);
}

// ---- The test signal: what a CPd for 29,333 bit/s might have asked for.

// A tail that halves with every symbol; its taps add up to less than 1, so the precoder is stable.
constexpr auto test_precoder = [] {
    design::Taps<119> taps{};
    double tap = 0.5;
    for (double& each : taps) each = tap /= 2;
    return design::quantised(taps, 14);
}();
constexpr auto test_prefilter = design::quantised(design::low_pass<120>(3800, pcm_symbol_rate, 5));

constexpr std::array<i16, 45> test_points = {35,   106,  177,  247,  318,  388,  459,  530,  636,  741,  847,  953,
                                             1059, 1165, 1271, 1377, 1483, 1589, 1765, 1942, 2119, 2295, 2472, 2648,
                                             2825, 3001, 3178, 3354, 3531, 3707, 3884, 4202, 4520, 4837, 5155, 5473,
                                             5791, 6108, 6426, 6744, 7062, 7379, 7697, 8015, 8333};
constexpr std::array<i16, 25> test_points_of_robbed_slot = {53,   159,  265,  371,  477,  653,  830,  1006, 1183,
                                                            1359, 1536, 1854, 2171, 2489, 2807, 3125, 3443, 3760,
                                                            4361, 4961, 5561, 6161, 6762, 7362, 7962};

void SetConstellation(UpstreamParameters& cpd) {
    cpd.rate_code = 5;
    cpd.trellis_states = 64;
    cpd.gain_word = 829;
    // The product of the moduli has to reach 2 to the number of bits in a frame. Here it is about
    // 1.89e13, just above 2^44 = 1.76e13, and 44 bits per twelve symbols at 8000 baud are 29,333
    // bit/s.
    cpd.moduli = {17, 17, 17, 8, 9, 17, 17, 8, 17, 17, 10, 8};
    cpd.filters[UpstreamParameters::precoder_feedback].assign(test_precoder);
    cpd.filters[UpstreamParameters::prefilter_forward].assign(test_prefilter);
    cpd.selectors = {0, 0, 0, 0, 1, 0};
    cpd.constellations[0].assign(test_points);
    cpd.constellations[1].assign(test_points_of_robbed_slot);
}

void V92_testmode_DataPump(L1Context& ctx) { transmit_block(ctx); }

}  // namespace

void V92_config(L1Context& ctx) {
    constexpr int unreduced_level = 7, most_reduction_db = 8;
    V9xPcmModem& modem = ctx.pcm;
    V9x_config(ctx, true);
    modem.training_timer.start(6 * modem.round_trip_blocks + pcm_blocks(20_s));

    const Ph2Direction& asked = ctx.v34.ph2Result.from_call;
    // Reductions of 3 and 2 dB give index 7 + 5 = 12, an amplitude of 4096. The cap stops at index
    // 15, or 2900.
    const int reduction = std::min(asked.min_power_reduction + asked.add_power_reduction, most_reduction_db);
    open_transmitter(ctx, amplitude(unreduced_level + reduction),
                     (ctx.afeConfig.tx_delay_blocks + ctx.afeConfig.rx_delay_blocks) * pcm_block);
    PhaseForTX(modem.v92.resampler, modem.timing.instants);

    start_v92_receiver(modem);
    start_v92_transmitter(modem.v92);
    ctx.blockPump = V92_DataPump;
}

void V92_DataPump(L1Context& ctx) {
    if (receive_pcm_block(ctx.pcm)) transmit_block(ctx);
}

// The transmitter sees the flag, and leaves data by itself at the end of its frame.
void v92InitRateReneg(V9xPcmModem& modem) {
    modem.v92.sending_data = false;
    renegotiate_v92_receiver(modem);
}

void PhaseFromEqTaps(V9xPcmModem& modem) {
    constexpr int symbols_between_looks = 16;
    EqualiserDrift& watch = modem.v92.drift;
    // calls wraps at 256, a multiple of 16, so the looks stay evenly spaced. The first one sets
    // the anchor and so finds no drift.
    if (watch.calls++ % symbols_between_looks == 0) {
        i32* taps = nullptr;
        veksFIRLMSMRGetTapsPointer32s_16s(modem.eq.filters->feed_forward, &taps);
        const i64 position = peak_position({taps, V90WorkMem::feed_forward_taps});
        if (!watch.anchor) watch.anchor = position;
        watch.drift = sat32(position - *watch.anchor);
    }
    // Applied on every call with the drift last measured: a sixteenth of a tap, 2^24, adds 4096.
    modem.timing.error = sat16(modem.timing.error + (watch.drift >> 12));
}

void V92_testmode_config(L1Context& ctx) {
    constexpr int highest_level_dbm = -3, default_level_dbm = -15;
    V9x_config(ctx, true);
    // The level is accepted with either sign, and 0 selects the default: -15 gives index 12, or
    // 4096.
    const int level = ctx.connect.txLevel ? -std::abs(ctx.connect.txLevel) : default_level_dbm;
    open_transmitter(ctx, amplitude(highest_level_dbm - level), 0);
    SetConstellation(ctx.pcm.v92.cpd);
    start_v92_test_signal(ctx.pcm.v92);
    set_block_format(ctx, pcm_block, pcm_sample_rate);
    ctx.blockPump = V92_testmode_DataPump;
    report_status(ctx, PumpStatus::analog_loopback, true);
}

}  // namespace k41::pump
