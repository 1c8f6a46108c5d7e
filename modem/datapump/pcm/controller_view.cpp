/*
 * Carries out the controller's commands for the PCM modems and ties their state to DSP memory
 * addresses. The command handlers take their arguments from ctx.reply.payload, act, and
 * acknowledge, while ModemGetPCMInfo answers with figures. A quick-connect profile arrives in
 * pieces through write_qc_profile, which clears transfer.loaded each time; ModemPCMImageLoaded
 * then checks the whole image and sets the flag from the result.
 */
#include "modem/datapump/pcm/controller_view.h"

#include "modem/cram/dsp_memory.h"
#include "modem/datapump/pcm/session.h"
#include "modem/datapump/shell/memory_map.h"
#include "modem/datapump/shell/pump.h"

namespace k41::pump {
namespace {

// The low nibble of an MH frame (ITU-T V.92 Table 32), for those that open an exchange.
enum class HoldMessage : u8 { cleardown = 0x9, fast_reconnect = 0xB, request = 0xC };
constexpr u8 hold_message_bits = 0x0F;

// From the data-rate number to the controller's numbering, which has the multiples of 2000 bit/s first.
constexpr u8 V90_RX_TO_BPS[] = {0, 16, 17, 18, 19, 1, 20, 21, 2, 22, 23, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

namespace pram {
constexpr u32 statistics = DspMem::v90_status.address, timing_word = DspMem::v90_timing_offset.address;
constexpr u32 masks = 0x8000, received_masks = 0x8030, levels = 0x8100;
}  // namespace pram

namespace dram {
constexpr u32 rate_mask = 0x8F, echo_loss = 0x100EA, timing_offset = DspMem::pcm_timing_offset.address;
constexpr u32 diagnostics = 0x107FB;
constexpr u32 power_limit_low = DspMem::power_limit_low.address, power_limit_high = DspMem::power_limit_high.address;
}  // namespace dram

}  // namespace

void ModemHoldTxData(L1Context& ctx) {
    const MhFrame message = ctx.reply.payload[0];
    const auto type = static_cast<HoldMessage>(message & hold_message_bits);
    // A fast reconnect opens an exchange only from outside phase 2; while Ph2DataPump runs, it
    // just replaces the message to send, as do the types not listed here. The nibble decides this,
    // but the whole frame is sent on.
    const bool opens_exchange = type == HoldMessage::cleardown || type == HoldMessage::request ||
                                (type == HoldMessage::fast_reconnect && ctx.blockPump != Ph2DataPump);
    if (opens_exchange) Ph2Retrain(ctx, RetrainType::hold);
    ctx.v34.ph2.hold.to_send = message;
    ModemSetC0Ack(ctx, DpCommandId::hold_tx_data);
}

// A code that matches no case changes nothing and is still acknowledged.
void ModemV92Control(L1Context& ctx) {
    switch (static_cast<V92Control>(ctx.reply.payload[0])) {
    case V92Control::start_tone:  // TONEq, which answers ANSpcm
        ToneTxConfig(ctx, LineTone::hold);
        ctx.callProgress.hold_tone = true;
        break;
    case V92Control::tone_ended:  // the next connect command goes straight to phase 2
        ctx.callProgress.hold_tone = false;
        ctx.connect.v92Resume = true;
        break;
    case V92Control::quick_connect:
        ModemRTSoff(ctx);
        qcConfig(ctx, ctx.reply.payload[2]);
        break;
    case V92Control::retrain: Ph2Retrain(ctx, RetrainType::pcm); break;
    }
    ModemSetC0Ack(ctx, DpCommandId::v92_control);
}

void ModemPCMImageLoaded(L1Context& ctx) {
    constexpr u8 profile_id = 0;
    // The acknowledgement below goes out whatever the check finds, and for other image numbers
    // too; the outcome is kept only in transfer.loaded.
    if (ctx.reply.payload[0] == profile_id) ctx.pcm.transfer.loaded = profile_is_sound(ctx.pcm.profile);
    ModemSetC0Ack(ctx, DpCommandId::pcm_image_loaded);
}

void ModemGetPCMInfo(L1Context& ctx) {
    const V9xLinkStats& stats = ctx.pcm.stats;
    const DpPcmInfo info{stats.status, {stats.timing_word, stats.error_measure}};
    ctx.reply.set(DpReplyId::DP_PCM_INFO, bytes_of(info));
}

bool runs_pcm(const L1Context& ctx) {
    const ConnectParams& connect = ctx.connect;
    return (connect.modulation == Modulation::v90 || connect.modulation == Modulation::v92) && !connect.v34Fallback;
}

void add_pcm_rates(const L1Context& ctx, DpV34Info& info) {
    const V9xLinkStats& stats = ctx.pcm.stats;
    info.quality = stats.pcm_upstream;
    info.upstream_rate = static_cast<u8>(stats.upstream_rate);
    // The rate is used directly as an index, so it must lie within 0 to 23. For example, 5 becomes
    // 1 and 1 becomes 16.
    info.downstream_rate = V90_RX_TO_BPS[stats.downstream_rate];
}

void bind_pcm_memory(L1Context& ctx) {
    CommRam& cram = *ctx.cram;
    V9xPcmModem& modem = ctx.pcm;
    // Everything declared ahead of status is exposed as one run, so the order of members in
    // V9xLinkStats is part of what the controller sees.
    bind_pram(cram, pram::statistics, bytes_of(modem.stats).first(offsetof(V9xLinkStats, status)));
    bind_pram(cram, pram::timing_word, bytes_of(modem.stats.timing_word));
    bind_pram(cram, pram::masks, bytes_of(modem.constellation.masks));
    bind_pram(cram, pram::received_masks, bytes_of(modem.constellation.received_masks));
    bind_pram(cram, pram::levels, bytes_of(modem.dil.levels));

    bind_dram(cram, dram::rate_mask, bytes_of(ctx.connect.v90RateMask));
    bind_dram(cram, dram::timing_offset, bytes_of(modem.diagnostics.timing_offset_ppm));
    bind_dram(cram, dram::power_limit_low, bytes_of(modem.diagnostics.power_limit).first(2));
    bind_dram(cram, dram::power_limit_high, bytes_of(modem.diagnostics.power_limit).last(2));
    bind_dram(cram, dram::echo_loss, bytes_of(modem.diagnostics.echo_loss));
    // Each address holds two bytes: word 3 covers bytes 6 and 7 at dram::diagnostics + 3. The run
    // stops at echo_loss, which has its own address above, so moving members of V9xLinkDiag shifts
    // what the controller reads.
    for (u32 word = 0; 2 * word < offsetof(V9xLinkDiag, echo_loss); ++word)
        bind_dram(cram, dram::diagnostics + word, bytes_of(modem.diagnostics).subspan(2 * word, 2));
}

bool write_qc_profile(L1Context& ctx, u32 address, std::span<const u8> bytes) {
    const std::span<u8> image = bytes_of(ctx.pcm.profile);
    // Addresses count 16-bit words, so three past the start is byte 6. One below the start wraps
    // to 0xFFFFFFFE and fails the range test that follows.
    const u32 offset = 2 * (address - QcProfileImage::program_address);
    if (offset >= image.size()) return false;
    // A write that runs past the end is cut short and still returns true; profileBytes grows only
    // by what was stored, and a piece written twice counts twice.
    const std::size_t count = std::min(bytes.size(), image.size() - offset);
    std::ranges::copy(bytes.first(count), &image[offset]);
    ctx.connect.profileBytes += static_cast<u16>(count);
    ctx.pcm.transfer.loaded = false;  // until it has been checked again
    return true;
}

}  // namespace k41::pump
