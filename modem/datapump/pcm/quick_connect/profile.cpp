/*
 * Turns what a PCM call has learned about its line into an image for the controller to store, and
 * takes such an image up again in a later call. start_profile_upload arms the upload;
 * qcStoreProfileToLayer2, run block by block, then goes through begin notice, header, data and end
 * notice, with modem.transfer holding its place. In the other direction request_qc_profile asks
 * for the stored image, profile_is_sound checks its ranges, and qcGetDILData hands its tables to
 * the slots.
 */
#include "modem/datapump/pcm/quick_connect/profile.h"

#include "modem/datapump/pcm/pcm.h"
#include "modem/datapump/pcm/session.h"

namespace k41::pump {
namespace {

// The first byte of DP_OVERLAY_CONTROL; its low bit stands for program memory.
enum class OverlayControl : u8 { upload_begins = 0x11, download_wanted = 0x21, upload_ends = 0x31 };

// The length is in 16-bit words: 3904 bytes make 1952.
constexpr DpOverlayHeader upload_header{1, 0, QcProfileImage::program_address, sizeof(QcProfileImage) / 2};
constexpr int packets_per_block = 3;

bool send_control(L1Context& ctx, OverlayControl what) {
    return send_report(ctx, DpReplyId::DP_OVERLAY_CONTROL, std::array<u8, 2>{static_cast<u8>(what), upload_header.id});
}

bool qcSendDataToL2(V9xPcmModem& modem) {
    const std::span<const u8> rest = bytes_of(modem.profile).subspan(modem.transfer.bytes_sent);
    const auto packet = rest.first(std::min<std::size_t>(rest.size(), mailbox_capacity));
    if (packet.empty() || !send_report(*modem.ctx, DpReplyId::DP_OVERLAY_DATA, packet)) return false;
    // Counted only once the report has been accepted, so a refusal leaves the same bytes to go
    // next time.
    modem.transfer.bytes_sent += static_cast<u32>(packet.size());
    return true;
}

// Keeps each different table once, old ones first. False if they do not all fit.
bool qcInsertRbsSlotIntoProfile(QcProfileImage& profile, const PerSlot<LevelTable>& levels, SlotTypes types) {
    // The types are taken out first because keep rewrites them from index 0 while the loop below
    // still needs the old ones.
    const SlotTypes old_types = std::exchange(profile.table_types, {});
    int kept = 0;
    const auto keep = [&](const LevelTable& table, SlotType type) {
        // Levels alone are compared, so a repeated table keeps the type it was first stored with.
        if (std::count(profile.levels.begin(), profile.levels.begin() + kept, table) > 0) return true;
        if (kept == frame_slots) return false;
        profile.levels[kept] = table;
        profile.table_types.set(kept++, type);
        return true;
    };
    // Packs the old tables in place: kept never exceeds i, so no table is overwritten before it
    // has been read. A A B A A B leaves A B, and new tables go in from index 2.
    for (int i = 0; i < frame_slots; ++i) keep(profile.levels[i], old_types[i]);
    for (int i = 0; i < frame_slots; ++i)
        if (!keep(levels[i], types[i])) return false;
    return true;
}

constexpr bool within(int value, int lowest, int highest) { return value >= lowest && value <= highest; }

bool phase2_is_sound(const Ph2Result& line) {
    constexpr int most_reduction_db = 15, longest_round_trip = 2 * pcm_sample_rate;
    const auto reductions_sound = [](const Ph2Direction& way) {
        return within(way.min_power_reduction, 0, most_reduction_db) &&
               within(way.add_power_reduction, 0, most_reduction_db);
    };
    const Ph2Direction& upstream = line.from_answer;
    return reductions_sound(line.from_call) && reductions_sound(upstream) && upstream.symbol_rate == baud_3200 &&
           within(upstream.high_carrier, 0, 1) && within(upstream.preemphasis, 0, preemphasis_filters - 1) &&
           within(line.max_power, 0, power_limit_count - 1) && within(line.a_law, 0, 1) &&
           within(line.rtd, 0, longest_round_trip);
}

}  // namespace

void qcMakeProfile(V9xPcmModem& modem) {
    QcProfileImage& profile = modem.profile;
    profile.phase2 = phase2_of(modem);
    V90EqGet(modem.eq, profile.taps);
    profile.flags = modem.front.hum_filter_on ? QcProfileImage::used_hum_filter : 0;
    if (!modem.flags.v92) {
        CMNNearEchoCancellerGetTaps(modem.ctx->v34.tx.modulator.echo, profile.echo_taps);
        profile.flags |= QcProfileImage::has_echo_taps;
    }
    profile.timing_word = modem.timing.timing_word();
    profile.front_end_gain = modem.front.gain;

    profile.pad_gain = modem.dil.pad_gain;
    profile.end_point = static_cast<u16>(modem.dil.end_point);
    profile.law = modem.dil.detected_law;
    profile.table_count = frame_slots;
    // Only after a quick connect are the profile's earlier tables added to. Otherwise, or when a
    // seventh different table stops the merge half way, this call's six replace them all.
    if (!quick_connect(modem) || !qcInsertRbsSlotIntoProfile(profile, modem.dil.levels, modem.eq.slot_types)) {
        profile.levels = modem.dil.levels;
        profile.table_types = modem.eq.slot_types;
    }
}

bool profile_is_sound(const QcProfileImage& profile) {
    const auto no_negative_level = [](const LevelTable& table) { return std::ranges::min(table) >= 0; };
    return phase2_is_sound(profile.phase2) && (profile.law == CodecLaw::mu || profile.law == CodecLaw::a) &&
           within(profile.end_point, V9xDilAnalysis::first_ucode, V9xDilAnalysis::highest_end_point) &&
           within(profile.pad_gain, no_pad / 8, 2 * no_pad - 1) && within(profile.front_end_gain, 1, q15_one) &&
           std::ranges::all_of(profile.levels, no_negative_level);
}

void start_profile_upload(V9xPcmModem& modem) {
    modem.flags.uploading_profile = true;
    modem.transfer.upload = QcTransfer::Upload::start;
}

// A packet that the mailbox refuses is offered again in the next block.
void qcStoreProfileToLayer2(V9xPcmModem& modem) {
    using enum QcTransfer::Upload;
    L1Context& ctx = *modem.ctx;
    QcTransfer& transfer = modem.transfer;
    if (transfer.upload == start) {
        if (send_control(ctx, OverlayControl::upload_begins)) transfer.upload = header;
    } else if (transfer.upload == header) {
        // Made again if the header is refused. Tables merged on the first try then turn up as
        // duplicates, so none is added twice. Once the header is accepted, this function leaves
        // the image alone while its bytes go out.
        qcMakeProfile(modem);
        transfer.bytes_sent = 0;
        if (send_report(ctx, DpReplyId::DP_OVERLAY_DATA, bytes_of(upload_header))) transfer.upload = data;
    } else if (transfer.bytes_sent == sizeof modem.profile) {
        // The flag stays up until the end notice is accepted, so a refused one is offered again on
        // the next call.
        modem.flags.uploading_profile = !send_control(ctx, OverlayControl::upload_ends);
    } else {
        // Stops early at a refusal or at the end of the image; the end notice waits for the next
        // call.
        for (int sent = 0; sent < packets_per_block && qcSendDataToL2(modem);) ++sent;
    }
}

void request_qc_profile(L1Context& ctx) {
    if (!(ctx.connect.connectFlags & connect_flag::quick_connect)) return;
    // Cleared before asking, so that the state of an earlier transfer does not pass for the new
    // one.
    ctx.pcm.transfer.loaded = false;
    ctx.connect.profileBytes = 0;
    send_control(ctx, OverlayControl::download_wanted);
}

void qcGetDILData(const QcProfileImage& profile, u32 line_match, V9xDilAnalysis& dil, SlotTypes& types) {
    for (int slot = 0; slot < frame_slots; ++slot, line_match >>= line_match_bits) {
        // Slot 0 has the lowest three bits: a line_match of 8 gives table 1 to slot 1 and table 0
        // to the rest. Each number must lie from 0 to 5, as there are six tables.
        const int table = line_match % (1 << line_match_bits);
        dil.levels[slot] = profile.levels[table];
        types.set(slot, profile.table_types[table]);
    }
    dil.pad_gain = profile.pad_gain;
    dil.end_point = profile.end_point;
    dil.detected_law = profile.law;
    dil.de_noising = V9xDilAnalysis::DeNoising::quick_connect;
}

}  // namespace k41::pump
