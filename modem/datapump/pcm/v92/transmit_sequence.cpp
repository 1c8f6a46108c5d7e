// What the analog modem sends under V.92. A handler named send... adds one symbol, and ends its signal only at the end
// of a twelve-symbol frame, so that the far end keeps its count of frames from TRN1u on.
#include "modem/common/const_math.h"
#include "modem/datapump/pcm/receive_states.h"
#include "modem/datapump/pcm/v92/v92.h"

namespace k41::pump {
namespace {

constexpr u32 ones = ~0u, zeros = 0;

PcmModeFlags& flags_of(V92TxState& tx) { return tx.modem->flags; }
void next_row(V92TxState& tx) { SeqCtrl(tx.seq, SEQ_END_ENTRY); }
u32 scrambled(V92TxState& tx, int count, u32 bits) {
    return Scrambler32(count, ScramblerPolynomial::gpa, bits, tx.scrambler);
}

void send(V92TxState& tx, int symbol) {
    tx.symbols[tx.symbol_count++] = wrap16(symbol);
    tx.position = (tx.position + 1) % upstream_frame_symbols;
}

// send has already moved position on, so 0 means that the frame's twelfth symbol has just gone in.
// As position is tested first, a request made in mid-frame waits in the flag until the boundary;
// it is then cleared, so that it ends one signal and not the next too.
void end_at_frame_boundary_on(V92TxState& tx, bool& flag) {
    if (tx.position == 0 && std::exchange(flag, false)) next_row(tx);
}

void sendNone92(V92TxState& tx) { send(tx, 0); }

// ---- Ru and Su

void begin_pattern(V92TxState& tx, int amplitude, PerSlot<int> signs) {
    std::ranges::transform(signs, tx.pattern.begin(), [=](int sign) { return sign * amplitude; });
    tx.position = 0;
    // A request left from an earlier signal would end this one at its first frame boundary.
    flags_of(tx).end_signal = false;
}

// The training levels relative to the transmit level, Q14 in steps of 4: each is its ratio rounded in Q12.
constexpr i32 level_ratio(double ratio) { return to_fixed(ratio, 12) << 2; }

void initRu(V92TxState& tx) { begin_pattern(tx, tx.level, {1, 1, 1, -1, -1, -1}); }
// Su has the power of Ru with two symbols of six silent.
void initSu_v92(V92TxState& tx) {
    // Four symbols of six at 1.5 times the power average 4 / 6 * 1.5 = 1. The ratio is 20068 in
    // Q14, so a level of 1000 becomes 1000 * 20068 >> 14 = 1224.
    begin_pattern(tx, tx.level * level_ratio(cmath::sqrt(1.5)) >> 14, {1, 0, 1, -1, 0, -1});
}

void sendRSu(V92TxState& tx) {
    send(tx, tx.pattern[tx.position % frame_slots]);
    end_at_frame_boundary_on(tx, flags_of(tx).end_signal);
}

void sendRSu_(V92TxState& tx) { send(tx, -tx.pattern[tx.position % frame_slots]); }

// Su at two timings half a symbol apart tells the far end where its codec samples; Jp is its answer.
void timingShift_05(V92TxState& tx) { shift_timing(tx.resampler, tx.symbol_count, UpstreamResampler::one_symbol / 2); }
// jp.timing counts in 65536ths of a symbol. one_symbol is 6 * 2^27, so the shift loses nothing and
// leaves 12288; a timing of 16384 gives 201326592, which is 1.5 samples at 48 kHz. Shifting before
// the multiplication keeps the product within 32 bits.
void timingShift_E(V92TxState& tx) {
    shift_timing(tx.resampler, tx.symbol_count, tx.modem->jp.timing * (UpstreamResampler::one_symbol >> 16));
}

// ---- MD and TRN1u: random signs

int random_symbol(V92TxState& tx) {
    // Kept in tx.negative because send_bits sets its sign relative to the last one, and a message
    // goes on from the training before it.
    tx.negative = scrambled(tx, 1, ones);
    return tx.negative ? -tx.level : tx.level;
}

// sendMD92 writes whole blocks and bypasses the resampler, so symbols already in this block would
// be lost if MD began partway. The rest of the block is filled first.
void initMD92(V92TxState& tx) {
    while (tx.symbol_count < tx.resampler.symbols_wanted) send(tx, random_symbol(tx));
    tx.scrambler = 0;
    tx.countdown = 0;
    tx.echo.look_back_blocks = 3;
}

// White at the codec's rate, so that the echo canceller learns its whole band at once.
void sendMD92(V92TxState& tx) {
    constexpr int first_adaptive_block = 10, first_slower_block = 12, first_mu = 30000, mu_step = 768;
    for (i16& sample : tx.samples) sample = wrap16(random_symbol(tx));
    tx.block_written = true;

    // countdown counts blocks upwards here. The tenth starts adaptation with 30000, the eleventh
    // leaves that alone, and from the twelfth on each takes off 768: 30 steps in the row's 41
    // blocks, down to 30000 - 30 * 768 = 6960. The test against mu_step keeps the value from going
    // below zero.
    if (++tx.countdown == first_adaptive_block) {
        tx.modem->echo_peak = peak_magnitude(tx.modem->front.samples);
        v92SwitchEchoCancellerToAdaptiveMode(tx.echo);
        RealEcSetMu(tx.echo, first_mu);
    } else if (tx.countdown >= first_slower_block && tx.echo.mu >= mu_step) {
        RealEcSetMu(tx.echo, tx.echo.mu - mu_step);
    }
}

// The Ru that follows has no initRu of its own: tx.pattern still holds the one from before MD.
// position must go back to 0, since the filling in initMD92 can leave it anywhere in the frame.
void TX92enable(V92TxState& tx) {
    tx.position = 0;
    RealEcSetMu(tx.echo, 4000);
    rerun_echo_training(tx.echo, 2);
}

void initTRN1u(V92TxState& tx) { tx.position = 0, tx.scrambler = 0; }
void sendTRN1u_fixedLen(V92TxState& tx) { send(tx, random_symbol(tx)); }
constexpr auto sendEchoTRN1u = sendTRN1u_fixedLen;

void sendTRN1u_unfixedLen(V92TxState& tx) {
    sendTRN1u_fixedLen(tx);
    end_at_frame_boundary_on(tx, flags_of(tx).end_signal);
}

// ---- Messages: 1, 2 or 3 bits to a symbol

// The last of the bits changes the sign; the others choose among levels 1, 3, 5, 7, scaled to the power of TRN1u:
// the mean power of the first M odd numbers is (4M² - 1) / 3.
constexpr std::array<i32, 4> message_levels(int level_bits) {
    const int count = 1 << level_bits;
    // For M = 4 the unit is sqrt(3 / 63) = 0.218 and the levels are 0.218, 0.655, 1.091 and 1.528,
    // with a mean square of 1. For M = 1 the single level is 1, the training amplitude itself.
    const double unit = cmath::sqrt(3.0 / (4 * count * count - 1));
    std::array<i32, 4> levels{};
    for (int k = 0; k < count; ++k) levels[k] = level_ratio((2 * k + 1) * unit);
    return levels;
}
constexpr std::array<i32, 4> message_level_ratios[] = {message_levels(0), message_levels(1), message_levels(2)};

// The low bits choose the level and pass the scrambler before the sign bit. Both calls advance the
// same scrambler state, so their order is part of the signal. The sign is differential: a
// scrambled 1 flips it and a 0 keeps it, so a line that inverts polarity does no harm.
void send_bits(V92TxState& tx, u32 bits) {
    const int level_bits = tx.modem->bits_per_symbol - 1;
    const int magnitude = message_level_ratios[level_bits][scrambled(tx, level_bits, bits)] * tx.level >> 14;
    tx.negative ^= scrambled(tx, 1, bits >> level_bits);
    send(tx, tx.negative ? -magnitude : magnitude);
}

// True when that was the message's last symbol.
bool send_message_symbol(V92TxState& tx) {
    send_bits(tx, tx.modem->frame.next_bits(tx.modem->bits_per_symbol));
    return tx.modem->frame.at_end();
}

void sendJa_ones(V92TxState& tx) { send_bits(tx, ones); }
void sendE1u(V92TxState& tx) { send_bits(tx, zeros); }
// An alias has the same address as its original, so a comparison of handlers, such as
// v92_before_ja makes, cannot tell a row of sendE2u from one of sendE1u.
constexpr auto sendTRN2u_fixedLen = sendJa_ones;
constexpr auto sendE2u = sendE1u;

void initJa_v92(V92TxState& tx) {
    V9xPcmModem& modem = *tx.modem;
    modem.dil_request = v9xDILdescriptorInit(stored_profile(modem));
    copyJaDataToTxBuff92(modem.frame, modem.dil_request);
    modem.bits_per_symbol = 1;
    modem.front.gain_adapts = !quick_connect(modem);
    expect_within(modem, 1500_ms);
    next_row(modem);
}

// The message's end is ignored: unlike the CP and SUVu handlers, this one may break off inside a
// message, at the first frame boundary after the request.
void sendJa_v92(V92TxState& tx) {
    send_message_symbol(tx);
    end_at_frame_boundary_on(tx, flags_of(tx).end_signal);
}

void build_cp(V92TxState& tx) {
    V9xPcmModem& modem = *tx.modem;
    CpFields fields = modem.cp;
    fields.upstream_rates = 0;
    v92CopyCPdataToTxBuff(modem.frame, modem.constellation, fields, modem.bits_per_symbol);
}

void initCPt_v92(V92TxState& tx) {
    V9xPcmModem& modem = *tx.modem;
    const bool designed = steep_line(modem)
                              ? design_training_constellation(modem, 2, v9xGetSpectralShapingTaps(200, 3100))
                              : design_training_constellation(modem, 1, default_shaping);
    if (designed)
        build_cp(tx);
    else
        modem.flags.give_up_pcm();
}

void sendCP_v92(V92TxState& tx) {
    // Whole messages are repeated until the answer comes. The && leaves the flag untouched until a
    // message ends, so an answer that arrives in the middle of one is not lost.
    if (send_message_symbol(tx) && std::exchange(flags_of(tx).cp_answered, false)) next_row(tx);
}

void initTRN2u(V92TxState& tx) {
    V9xPcmModem& modem = *tx.modem;
    const bool eight_levels =
        modem.flags.renegotiating ? modem.jp.eight_levels_in_renegotiation : modem.jp.eight_levels;
    modem.bits_per_symbol = eight_levels ? 3 : 2;
    tx.scrambler = 0;
}

void sendTRN2u_unfixedLen(V92TxState& tx) {
    send_bits(tx, ones);
    end_at_frame_boundary_on(tx, flags_of(tx).end_signal);
}

void sendEchoTRN2u(V92TxState& tx) {
    send_bits(tx, ones);
    end_at_frame_boundary_on(tx, flags_of(tx).echo_trained);
}

// ---- The exchange of CPu and CPd

void build_suvu(V92TxState& tx, SuvuFields fields) {
    // tx.suvu remembers what the message being sent says; later handlers read it to learn whether
    // the acknowledgement has been put in.
    copySUVuToTxBuff(tx.modem->frame, tx.suvu = fields, tx.modem->bits_per_symbol);
}

void acknowledge_cpd_in_suvu(V92TxState& tx) {
    if (flags_of(tx).cpd_received && !tx.suvu.acknowledge) build_suvu(tx, {tx.suvu.wants_silence, true});
}

void initSUVu(V92TxState& tx) { build_suvu(tx, {.acknowledge = flags_of(tx).cpd_received}); }

void sendSUVu(V92TxState& tx) {
    if (!send_message_symbol(tx)) return;
    acknowledge_cpd_in_suvu(tx);
    if (std::exchange(flags_of(tx).suvd_seen, false)) next_row(tx);
}

// modem.cp.acknowledge records what the message going out says, which may lag behind cpd_received.
// sendCPu relies on that difference.
void rebuild_cpu(V92TxState& tx) {
    tx.modem->cp.acknowledge = flags_of(tx).cpd_received;
    build_cp(tx);
}

void initCPu(V92TxState& tx) {
    if (design_data_constellation(*tx.modem)) rebuild_cpu(tx);
}

// It is repeated only if it has not been acknowledged 100 ms after a round trip.
void sendCPu_once(V92TxState& tx) {
    if (!send_message_symbol(tx)) return;
    // In symbols, since sendSUVu_afterCPu takes off one for each: with a round trip of 5 blocks,
    // 50 ms + 100 ms at 8000 baud make 1200. The initSUVu in between leaves it alone.
    tx.countdown = (tx.modem->round_trip_blocks * 10_ms + 100_ms).at(pcm_symbol_rate);
    next_row(tx);
}

void sendCPu(V92TxState& tx) {
    if (!send_message_symbol(tx)) return;
    // The message just finished must itself have carried the acknowledgement. A CPd that arrives
    // during it is therefore acknowledged in one more repetition.
    if (flags_of(tx).cp_acknowledged && tx.modem->cp.acknowledge)
        next_row(tx);
    else
        rebuild_cpu(tx);
}

// The end of a message offers three ways on. With both sides acknowledged, the sendCPu row is
// passed over for E2u. With no acknowledgement and the time used up, that row is entered, CPu
// having been built first because the frame still holds SUVu. Otherwise SUVu is repeated.
void sendSUVu_afterCPu(V92TxState& tx) {
    tx.countdown -= tx.countdown > 0;
    if (!send_message_symbol(tx)) return;
    const bool acknowledged = flags_of(tx).cp_acknowledged;
    if (acknowledged && tx.suvu.acknowledge) {
        skip_to(tx.seq, sendE2u);
    } else if (!acknowledged && tx.countdown == 0) {
        rebuild_cpu(tx);
        next_row(tx);
    } else {
        acknowledge_cpd_in_suvu(tx);
    }
}

void sendE2u_ext(V92TxState& tx) {
    // The optional symbol takes position off the frame boundary; initB1u puts it back to 0.
    if (tx.cpd.extend_e2u) sendE2u(tx);
}

// ---- Data

void initB1u(V92TxState& tx) {
    ModEncoderInit(tx.modulus_encoder, tx.cpd);
    PrecoderInit(tx.precoder, tx.cpd, tx.level);
    tx.position = 0;
    tx.scrambler = 0;
}

void send_encoded(V92TxState& tx, auto next_bits) {
    // A frame is encoded as a whole at its first symbol, and the other eleven are read from
    // tx.frame. The bits are fetched 16 at a time with the remainder last: 44 bits come as 16, 16
    // and 12.
    if (tx.position == 0) {
        const int frame_bits = tx.precoder.parameters.frame_bits();
        Word96 data{};
        for (int at = 0; at < frame_bits; at += 16) {
            const int count = std::min(16, frame_bits - at);
            data[at / 16] = static_cast<u16>(scrambled(tx, count, next_bits(count)));
        }
        tx.frame = CodMain(tx.precoder, ModEncoderMain(tx.modulus_encoder, data));
    }
    send(tx, tx.frame[tx.position]);
}

void sendB1u(V92TxState& tx) {
    send_encoded(tx, [](int) { return ones; });
}

void initDATA(V92TxState& tx) {
    tx.sending_data = true;
    // Not cleared earlier, because initTRN2u chooses its number of levels by it. Left set, it
    // would make sendDATA leave after one frame.
    flags_of(tx).renegotiating = false;
}

void sendDATA(V92TxState& tx) {
    send_encoded(tx, [&](int count) { return UrtTxData(tx.modem->ctx->urt, count); });
    // position is 0 again after the twelfth symbol, so no encoded frame is cut short. The flag is
    // read without being cleared, as initTRN2u still needs it.
    if (tx.position == 0 && flags_of(tx).renegotiating) next_row(tx);
}

// ---- Renegotiation

void initSUVu_beforeSilence(V92TxState& tx) { build_suvu(tx, {.wants_silence = flags_of(tx).with_silence}); }

void getRenegType(V92TxState& tx) {
    // One side's wish is enough for silence. SUVu then keeps its own wish and acknowledges the
    // other's; with no wish on either side the rows for silence are left out.
    if (flags_of(tx).with_silence || flags_of(tx).peer_wants_silence)
        build_suvu(tx, {tx.suvu.wants_silence, true});
    else
        skip_to(tx.seq, initCPu);
}

void sendSUVu_silence(V92TxState& tx) {
    if (send_message_symbol(tx) && std::exchange(flags_of(tx).silence_agreed, false)) next_row(tx);
}

void setTRN2uLen(V92TxState& tx) {
    if (!flags_of(tx).with_silence) skip_to(tx.seq, sendTRN2u_unfixedLen);
}

void initSUVu_afterSilence(V92TxState& tx) {
    end_v92_echo_training(*tx.modem);
    skip_to(tx.seq, initSUVu);
}

// clang-format off
constexpr BasicSeqEntry<V92TxState> tx_ph34v92tbl[] = {
    SEQ_ROW(sendNone92, 296),
    SEQ_ROW(initRu, 1),        SEQ_ROW(sendRSu, 384),                   SEQ_ROW(sendRSu_, 24),
    SEQ_ROW(initMD92, 1),      SEQ_ROW(sendMD92, 41),                   // blocks
    SEQ_ROW(TX92enable, 1),    SEQ_ROW(sendRSu, 384),                   SEQ_ROW(sendRSu_, 24),
    SEQ_ROW(initTRN1u, 1),     SEQ_ROW(sendEchoTRN1u, 3600),
    SEQ_ROW(initJa_v92, 1),    SEQ_ROW(sendJa_ones, 24),                SEQ_ROW(sendJa_v92, until_moved),
    SEQ_ROW(sendNone92, until_moved),                                   // until Jd
    SEQ_ROW(initSu_v92, 1),    SEQ_ROW(sendRSu, 144),                   SEQ_ROW(sendRSu_, 24),
    SEQ_ROW(timingShift_05, 1), SEQ_ROW(sendRSu, until_moved),          SEQ_ROW(sendRSu_, 24),
    SEQ_ROW(timingShift_E, 1),
    SEQ_ROW(initTRN1u, 1),     SEQ_ROW(sendTRN1u_fixedLen, 2040),       SEQ_ROW(sendTRN1u_unfixedLen, until_moved),
    SEQ_ROW(sendJa_ones, 24),
    SEQ_ROW(initCPt_v92, 1),   SEQ_ROW(sendCP_v92, until_moved),        SEQ_ROW(sendE1u, 12),
    SEQ_ROW(initTRN2u, 1),     SEQ_ROW(sendTRN2u_fixedLen, 12000),      SEQ_ROW(sendTRN2u_unfixedLen, until_moved),
    SEQ_ROW(initSUVu, 1),      SEQ_ROW(sendSUVu, until_moved),
    SEQ_ROW(initCPu, 1),       SEQ_ROW(sendCPu_once, until_moved),
    SEQ_ROW(initSUVu, 1),      SEQ_ROW(sendSUVu_afterCPu, until_moved), SEQ_ROW(sendCPu, until_moved),
    SEQ_ROW(sendE2u, 12),      SEQ_ROW(sendE2u_ext, 1),
    SEQ_ROW(initB1u, 1),       SEQ_ROW(sendB1u, 576),
    SEQ_ROW(initDATA, 1),      SEQ_ROW(sendDATA, until_moved),

    // Renegotiation, which rejoins the rows above at initSUVu or initCPu.
    SEQ_ROW(initRu, 1),        SEQ_ROW(sendRSu, 384),                   SEQ_ROW(sendRSu_, 24),
    SEQ_ROW(initTRN2u, 1),     SEQ_ROW(sendTRN2u_fixedLen, 3600),
    SEQ_ROW(initSUVu_beforeSilence, 1),                                 SEQ_ROW(sendSUVu, until_moved),
    SEQ_ROW(getRenegType, 1),  SEQ_ROW(sendSUVu_silence, until_moved),  SEQ_ROW(sendE2u, 12),
    SEQ_ROW(initTRN2u, 1),     SEQ_ROW(setTRN2uLen, 1),
    SEQ_ROW(sendEchoTRN2u, 4008),                                       SEQ_ROW(initSUVu_afterSilence, 1),
    SEQ_ROW(sendTRN2u_unfixedLen, 4008),                                SEQ_ROW(initSUVu_afterSilence, 1),
};
// clang-format on

constexpr BasicSeqEntry<V92TxState> test_signal[] = {SEQ_ROW(initB1u, 1), SEQ_ROW(sendB1u, until_moved)};

}  // namespace

void start_v92_transmitter(V92TxState& tx) { SeqCtrl(tx.seq, SEQ_RESTART_TABLE, tx_ph34v92tbl); }
void start_v92_test_signal(V92TxState& tx) { SeqCtrl(tx.seq, SEQ_RESTART_TABLE, test_signal); }

bool v92_before_ja(const V9xPcmModem& modem) {
    // A negative position counts as the first row. The position is taken as an index into this
    // table, so the answer has no meaning while test_signal runs.
    const auto* row = &tx_ph34v92tbl[std::max(0, modem.v92.seq.position)];
    // initJa_v92 stands in the table once, so the first match is its row, and that row itself
    // still counts as before Ja.
    return row <= std::ranges::find(tx_ph34v92tbl, &initJa_v92, &BasicSeqEntry<V92TxState>::handler);
}

}  // namespace k41::pump
