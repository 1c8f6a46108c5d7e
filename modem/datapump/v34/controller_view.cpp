/*
 * Gives the controller its view of the V.34 modem through words of DSP memory, and handles its
 * configure and information commands. bind_v34_memory ties addresses either to live fields or to a
 * shared scratch buffer. For the scratch ones, compute_v34_dram must fill the buffer for the
 * address before it is read, as each result overwrites the last. Writes to options are noted as
 * flags in controlFlags, by which the set-up of phase 3 tells a written option from a default.
 */
#include "modem/datapump/v34/controller_view.h"

#include <algorithm>

#include "modem/cram/dsp_memory.h"
#include "modem/datapump/pcm/controller_view.h"
#include "modem/datapump/shell/memory_map.h"
#include "modem/datapump/shell/pump.h"

namespace k41::pump {
namespace {

// A word is two bytes, so this many fill the mailbox.
constexpr u32 row_words = mailbox_capacity / 2;

namespace pram {
constexpr u32 straps = 0x1600;
constexpr u32 tx_level = DspMem::tx_level.address;
constexpr u32 phase2_result = DspMem::own_phase2_results.address;
}  // namespace pram

namespace dram {
constexpr u32 frequency_offset = DspMem::frequency_offset.address;
constexpr u32 far_mp = DspMem::far_mp.address, own_mp = DspMem::own_mp.address;
constexpr u32 mp_options = 0xC2;
constexpr u32 tx_symbol_rate = 0xCC, rx_symbol_rate = 0xCD, symbol_rate = 0xCE;
constexpr u32 near_echo_loss = 0x102, far_echo_loss = 0x120;
constexpr u32 mse_excess = 0x10026, timing_offset = DspMem::v34_timing_offset.address;
constexpr u32 equaliser = 0x104F0, measurements = DspMem::line_measurements.address;
constexpr u32 tap_rows = 10;
}  // namespace dram

// In the order of their words.
constexpr u32 strap_flags[] = {control_flag::strap0, control_flag::capabilities, control_flag::strap2,
                               control_flag::strap3};
// The place in this list is also the word's offset from dram::mp_options and its place in the
// options record, so the three orders must agree.
constexpr u32 option_flags[] = {control_flag::trellis, control_flag::nonlinear, control_flag::shaping};

// Packs the answer limit from bit 0, the call limit from bit 5, the auxiliary channel at 9, the
// trellis from 10 and the two flags at 13 and 14. Limits of 14 both ways with both flags set, and
// the rest zero, give 14 + 448 + 8192 + 16384 = 25038.
u16 getMPData(const MpFrame& mp) {
    return static_cast<u16>(mp.maxRateIndexAnswer | mp.maxRateIndexCall << 5 | mp.aux_channel << 9 |
                            raw(mp.trellis) << 10 | mp.nonlinear << 13 | mp.expanded << 14);
}

template <class Value>
void show(L1Context& ctx, Value value) {
    // Only as many bytes as the value has are written; the rest of the buffer keeps what the
    // previous value left.
    std::ranges::copy(bytes_of(value), ctx.scratch.begin());
}

// Four taps to a row, by their high halves; before the first call there are none.
void show_taps(L1Context& ctx, const ComplexLms& filter, u32 word) {
    std::array<Vek32sc, v34_equaliser_shape.taps> taps{};
    filter.get_taps(taps.data());
    std::array<PackedCplx16, row_words / 2> row;
    // A complex tap takes two words, so `word` is halved: the row that starts at word 16 shows
    // taps 8 to 11.
    for (u32 i = 0; i < row.size(); ++i) row[i] = rounded(taps[word / 2 + i], 16);
    show(ctx, row);
}

void note_write(L1Context& ctx, std::span<const u32> flags, u32 word) {
    // An address below the table wraps to a huge unsigned offset, so this one test rejects both
    // sides.
    if (word < flags.size()) ctx.connect.controlFlags |= flags[word];
}

// Not a plain read: it clears the mark of a renegotiation by the far end, so each one is reported
// once. Call it only when the word will be sent.
u16 take_link_word(L1Context& ctx) {
    V34RxRecord& rx = ctx.v34.rx;
    const V34CodecParams &sent = ctx.v34.tx.params, &received = rx.decoder.params;
    const bool as_caller = ctx.connect.originate || ctx.connect.v34Fallback;
    // The caller's sent rate is the call-to-answer one, and for the answering modem the two change
    // places. v34Fallback counts as calling whatever `originate` says.
    int word = (as_caller ? sent : received).rate << v34_link::call_to_answer_shift |
               (as_caller ? received : sent).rate << v34_link::answer_to_call_shift;
    if (sent.aux_channel) word |= v34_link::aux_channel;
    if (sent.extension & mcc_option::enabled) word |= v34_link::option;
    // Needs the bit from both ends, unlike the option above, which looks at our own alone.
    if (sent.extension & received.extension & mcc_option::with_training) word |= v34_link::source_rate_control;
    if (std::exchange(rx.far_end_renegotiated, false)) word |= v34_link::far_end_renegotiated;
    return static_cast<u16>(word);
}

}  // namespace

void ModemV34Configure(L1Context& ctx) {
    const DpReplyBuffer& command = ctx.reply;
    const u8 symbol_rates = command.payload[4];
    ctx.v34.ph2.straps = {
        .word0 = command.word(0),
        .carriers = static_cast<u16>(symbol_rates | symbol_rates << v34_symbol_rates),
        .options = static_cast<u16>((command.payload[5] & Ph2Straps::asymmetric) | command.payload[6] << 8),
        .features = command.word(2),
        .symbol_rates = symbol_rates};
    ModemSetC0Ack(ctx, DpCommandId::v34_configure);
}

void ModemGetV34Info(L1Context& ctx) {
    // A constant, not a measurement.
    constexpr u16 fixed_quality = 11 << 8;
    DpV34Info info = {.link = take_link_word(ctx), .quality = fixed_quality};
    if (runs_pcm(ctx)) add_pcm_rates(ctx, info);
    // A PCM connection sends the whole record with its added rates; plain V.34 sends only the
    // leading part.
    ctx.reply.set(DpReplyId::DP_V34_INFO, bytes_of(info).first(runs_pcm(ctx) ? sizeof info : v34_info_size));
}

void bind_v34_memory(L1Context& ctx) {
    CommRam& cram = *ctx.cram;
    V34Modem& v34 = ctx.v34;
    V34LineQuality& quality = v34.rx.quality;
    const std::span<u8> scratch = ctx.scratch;

    for (u32 i = 0; i < std::size(strap_flags); ++i)
        bind_pram(cram, pram::straps + i, bytes_of(v34.ph2.straps).subspan(2 * i, 2));
    bind_pram(cram, pram::tx_level, bytes_of(quality.tx_level));
    bind_pram(cram, pram::phase2_result, bytes_of(v34.ph2Result).first(offsetof(Ph2Result, transmit_silence)));

    for (u32 i = 0; i < std::size(option_flags); ++i)
        bind_dram(cram, dram::mp_options + i, bytes_of(v34.mp_options).subspan(2 * i, 2));
    // Three addresses show one field, as both directions share the symbol rate.
    for (const u32 address : {dram::tx_symbol_rate, dram::rx_symbol_rate, dram::symbol_rate})
        bind_dram(cram, address, bytes_of(quality.symbol_rate));
    for (const u32 address : {dram::near_echo_loss, dram::far_echo_loss})
        bind_dram(cram, address, bytes_of(quality).subspan(offsetof(V34LineQuality, near_echo_loss)));
    bind_dram(cram, dram::frequency_offset, bytes_of(quality.frequency_offset));
    bind_dram(cram, dram::mse_excess, bytes_of(quality.mse_excess));
    bind_dram(cram, dram::timing_offset, bytes_of(quality.timing_offset));
    // The MP words are packed on demand, so they go to the scratch buffer and not to a field.
    for (const u32 address : {dram::far_mp, dram::own_mp}) bind_dram(cram, address, scratch.first(2));
    for (u32 row = 0; row < dram::tap_rows; ++row) {
        bind_dram(cram, dram::equaliser + row * row_words, scratch);
        bind_dram(cram, dram::measurements + row * row_words, scratch);
    }
}

void compute_v34_dram(L1Context& ctx, u32 address) {
    const V34Modem& v34 = ctx.v34;
    // The unsigned difference also rules out addresses below `first`.
    const auto in_rows_from = [address](u32 first) { return address - first < dram::tap_rows * row_words; };
    if (address == dram::far_mp || address == dram::own_mp)
        show(ctx, getMPData(address == dram::far_mp ? v34.rx.mp : v34.tx.mp));
    else if (address == dram::measurements)
        show(ctx, std::array<i16, row_words>{v34.rx.quality.snr, v34.rx.quality.near_echo_loss,
                                             v34.rx.quality.far_echo_loss, v34.rx.quality.mse_excess});
    else if (in_rows_from(dram::measurements))
        show_taps(ctx, v34.tx.modulator.echo.filters.phases[0], address - dram::measurements);
    else if (in_rows_from(dram::equaliser))
        show_taps(ctx, v34.rx.equaliser, address - dram::equaliser);
}

// Runs for any written address; one outside the straps changes nothing.
void note_v34_pram_write(L1Context& ctx, u32 address) { note_write(ctx, strap_flags, address - pram::straps); }
void note_v34_dram_write(L1Context& ctx, u32 address) { note_write(ctx, option_flags, address - dram::mp_options); }

}  // namespace k41::pump
