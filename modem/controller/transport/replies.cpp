// Most replies are unsolicited reports. They arrive in interrupt context, so each only leaves a note for the pass.
#include "modem/controller/transport/replies.h"

#include <algorithm>

#include "modem/common/bytes.h"
#include "modem/common/duration.h"
#include "modem/controller/datapath/ports/line_port.h"
#include "modem/controller/line/ring_detector.h"
#include "modem/controller/task/hold.h"
#include "modem/controller/task/overlay.h"
#include "modem/controller/task/quick_connect.h"
#include "modem/controller/task/rates.h"
#include "modem/controller/task/v8bis.h"
#include "modem/controller/transport/comm_ram_access.h"
#include "modem/controller/transport/command.h"

namespace k41::controller {
namespace {

// The pause between the end of a received fax carrier and our own.
constexpr Duration fax_turnaround = 90_ms;

void (*line_data_callback)() = nullptr;

CramMailbox dspdrv_GetCRAM() {
    CramMailbox reply{.id = get_register(CommRamRegister::reply_id)};
    reply.length = std::min<u8>(get_register(CommRamRegister::reply_length), mailbox_capacity);
    dspdrv_ReadCram(CommRamRegister::reply_payload, std::span(reply.payload).first(reply.length));
    set_register(CommRamRegister::reply_id, raw(DpReplyId::none));
    return reply;
}

void tone_reported(u8 code) {
    if (code >= v8bis_tone_report && code <= v8bis_tone_report + raw(V8bisTone::hz1650))
        V8bisToneReported = static_cast<V8bisTone>(code - v8bis_tone_report);
    else
        vce_DP_Tone_Detection_Result = static_cast<char>(code);
}

void v92_event_reported(V92InfoKind kind, u8 value) {
    switch (kind) {
    case V92InfoKind::quick_connect: return line_match_reported(value);
    case V92InfoKind::peer_is_v92: V92_Peer = value != 0; return;
    default: return hold_event_reported(kind, value);
    }
}

void cmd_packet_callback(const CramMailbox& reply) {
    const std::span payload = std::span(reply.payload).first(reply.length);
    using enum DpReplyId;
    switch (static_cast<DpReplyId>(reply.id)) {
    case DP_ACK: signal_dsp_done(); break;
    case DP_FAX_CD: fax1_delay_to_tx_timer = ticks(fax_turnaround); break;
    case DP_TONE_DETECTION_RESULTS: tone_reported(reply.payload[0]); break;
    case DP_V21_ON_FAX: v21_detected_during_qam_rx = reply.payload[0]; break;
    case DP_CALL_PROGRESS_NOTIFICATION: sys_CallProgressCallback(line_event_in(reply.payload)); break;
    case DP_V92_INFO:
        if (!payload.empty()) v92_event_reported(static_cast<V92InfoKind>(reply.payload[1]), reply.payload[0]);
        break;
    case DP_OVERLAY_DATA: queue_overlay_data(payload); break;
    case DP_OVERLAY_CONTROL: queue_overlay_control(payload); break;
    case PACKET_DP_MODEM_CONNECT_RATE: remote_rate_mask = reply_word(reply, 0); break;
    case DP_HANDSHAKE_NOTIFICATION:
    case DP_DEBUG:
    case DP_DISPLAY: break;
    default:  // data, or a command sent back in place of an acknowledgement
        dsp_response_data = reply;
        signal_dsp_done();
    }
}

}  // namespace

void dspdrv_CommRamISR(CommRam*) {
    dspdrv_clear_dsp_interrupt();
    if (get_register(CommRamRegister::reply_id) != raw(DpReplyId::none)) cmd_packet_callback(dspdrv_GetCRAM());
    line_KickStartTX();
}

void dspdrv_SetCramISRCallBack(void (*callback)()) { line_data_callback = callback; }

void line_KickStartTX() {
    dce_tx_enabled = true;
    if (line_data_callback) line_data_callback();
}

}  // namespace k41::controller
