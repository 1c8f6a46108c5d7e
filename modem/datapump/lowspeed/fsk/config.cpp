// Sets the FSK modem up for each of its uses.
#include "modem/datapump/lowspeed/fsk/modes.h"
#include "modem/datapump/lowspeed/tones/notches.h"
#include "modem/datapump/shell/commands.h"
#include "modem/datapump/shell/pump.h"

namespace k41::pump {
namespace {

constexpr int default_level = -10;  // dBm; also stands in for the levels at which the modulator would clip

// A third or so of what the discriminator gives for a clean mark.
constexpr i32 mark_at_300 = 5'000'000, mark_at_v23 = 500'000;

// Pointers are kept, not copies, so the modes must outlive the modem's use of them, as the
// constants in modes.h do.
void use(FskData& fsk, const FskTxMode& tx, const FskRxMode& rx) {
    fsk.tx.mode = &tx;
    fsk.rx.mode = &rx;
}

// The two ends take opposite channels: whoever sends on channel 1, around 1080 Hz, listens on
// channel 2, around 1750 Hz.
void use_v21(FskData& fsk, bool send_low) {
    use(fsk, send_low ? V21_TX_CH1_struct : V21_TX_CH2_struct, send_low ? V21_RX_CH2_struct : V21_RX_CH1_struct);
}

void record(L1Context& ctx, Modulation modulation, RateCode rate) {
    ctx.connect.modulation = modulation;
    ctx.connect.maxRate = rate;
}

// The far end listens for opening marks as we do, and may need longer: data must not cut them short.
void open_data_link(L1Context& ctx, Modulation modulation, RateCode rate, i32 mark_threshold) {
    record(ctx, modulation, rate);
    set_framing(ctx, UrtMode::async, UrtMode::async);
    ctx.fskData.mark_threshold = mark_threshold;
    ctx.fskData.marks_needed = fsk_opening_marks;
    // This makes 120 marks against the 96 we need ourselves: at 300 bit/s, 400 ms against 320 ms.
    ctx.fskData.tx.leading_marks = fsk_opening_marks * 5 / 4;
    ModemRTSon(ctx);
}

void configure_bell103(L1Context& ctx, bool calling) {
    use(ctx.fskData, calling ? B103_TX_LOW_struct : B103_TX_HIGH_struct,
        calling ? B103_RX_HIGH_struct : B103_RX_LOW_struct);
    ctx.fskData.mark_is_high = true;
    open_data_link(ctx, Modulation::bell103, RateCode::bps300, mark_at_300);
}

void configure_v23(L1Context& ctx, bool calling, Modulation modulation) {
    use(ctx.fskData, calling ? V23_TX_75_struct : V23_TX_1200_struct, calling ? V23_RX_1200_struct : V23_RX_75_struct);
    open_data_link(ctx, modulation, calling ? RateCode::tx75_rx1200 : RateCode::tx1200_rx75, mark_at_v23);
    // FskConfig has started both directions by now; half duplex puts the unused one on the idle
    // sequence, which is the transmitter for the side that hears 1200 bit/s.
    if (modulation == Modulation::v23_half_duplex) calling ? start_tx(ctx, IdleTxSeqTbl) : start_rx(ctx, IdleRxSeqTbl);
}

void configure_fax(L1Context& ctx, bool receiving) {
    FskData& fsk = ctx.fskData;
    // Fax control uses channel 2 both ways, so one direction idles while the other works. Without
    // open_data_link no leading marks are sent, and framing and RTS stay as they were.
    use(fsk, V21_TX_CH2_struct, V21_RX_CH2_struct);
    fsk.kind = FskKind::fax;
    record(ctx, Modulation::v21_channel2, RateCode::bps300);
    ctx.front.hum = {};
    if (!receiving) return start_rx(ctx, IdleRxSeqTbl);

    start_tx(ctx, IdleTxSeqTbl);
    start_rx(ctx, FskFaxRxSeqTbl);
    fsk.energy_need = 1;
    // 1650 Hz is channel 2's mark, 100 Hz below its 1750 Hz carrier.
    ntdInit(fsk.fax_mark, p1notch_1650);
}

void configure_negotiation(L1Context& ctx, FskKind kind, bool send_low, bool rts) {
    const UrtMode framing = kind == FskKind::v8 ? UrtMode::v8 : UrtMode::v8bis;
    use_v21(ctx.fskData, send_low);
    ctx.fskData.kind = kind;
    ctx.fskData.energy_need = 0;
    set_framing(ctx, framing, framing);
    // V.8's caller starts with RTS off and its answerer with it on; both sides of V.8bis start
    // with it on.
    ctx.rts = rts;
}

void configure_loopback(L1Context& ctx) {
    const bool low = ctx.connect.originate;
    // Both halves use the same channel so that the modem hears itself; use_v21 would pair opposite
    // ones.
    use(ctx.fskData, low ? V21_TX_CH1_struct : V21_TX_CH2_struct, low ? V21_RX_CH1_struct : V21_RX_CH2_struct);
    ctx.fskData.kind = FskKind::loopback;
    open_data_link(ctx, Modulation::v21, RateCode::bps300, mark_at_300);
    AFEioctl(*ctx.afe, AFEIoctlCode::test_mode, AFETestMode::calibration_loop);
}

}  // namespace

void FskConfig(L1Context& ctx, FskType type) {
    using enum FskType;
    FskData& fsk = ctx.fskData;
    // The reset comes first because the configure functions fill in only what differs. A kind left
    // unset is `data`, and the energy need of 7 becomes 1 for fax reception and 0 for V.8 and
    // V.8bis.
    fsk = {};
    fsk.energy_need = 7;
    // A level of -5 is used as it is, while -1 and above give -10.
    fsk.tx.amplitude = AFEgetPeakLevel(*ctx.afe, ctx.connect.txLevel < -1 ? ctx.connect.txLevel : default_level);
    fsk.rx_gain_db = AFEgetRxGain(*ctx.afe);
    // Caller ID leaves the sequencers as they are. For the other types this has to precede the
    // switch, whose cases may replace a sequence.
    if (type != caller_id) {
        start_tx(ctx, FskTxSeqTbl);
        start_rx(ctx, FskRxSeqTbl);
    }

    switch (type) {
    case v21:
        use_v21(fsk, ctx.connect.originate);
        open_data_link(ctx, Modulation::v21, RateCode::bps300, mark_at_300);
        break;
    case bell103_call:
    case bell103_answer: configure_bell103(ctx, type == bell103_call); break;
    case v23_call:
    case v23_answer: configure_v23(ctx, type == v23_call, Modulation::v23); break;
    case v23_receive_only:
    case v23_transmit_only: configure_v23(ctx, type == v23_receive_only, Modulation::v23_half_duplex); break;
    case fax_transmit:
    case fax_receive: configure_fax(ctx, type == fax_receive); break;
    case v8_call:
    case v8_answer: configure_negotiation(ctx, FskKind::v8, type == v8_call, type == v8_answer); break;
    case v8bis_call:
    case v8bis_answer: configure_negotiation(ctx, FskKind::v8bis, type == v8bis_answer, true); break;
    case v21_loopback: configure_loopback(ctx); break;
    // Caller ID shares the 1200 bit/s modes and the kind of the case below, but also records its
    // modulation and rate.
    case caller_id: record(ctx, Modulation::v23, RateCode::bps1200); [[fallthrough]];
    case v23_1200_both_ways:
        use(fsk, V23_TX_1200_struct, V23_RX_1200_struct);
        fsk.kind = FskKind::caller_id;
        break;
    }
    // These come last, when the modes and the kind have been chosen.
    FskTxInit(ctx);
    FskRxInit(fsk);
}

}  // namespace k41::pump
