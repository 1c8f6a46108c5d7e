#include "modem/controller/datapath/ports/v8_octets.h"

#include <algorithm>
#include <utility>

#include "modem/controller/at/registers.h"
#include "modem/controller/datapath/ports/line_service.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/task/hold.h"
#include "modem/controller/task/quick_connect.h"
#include "modem/controller/transport/comm_ram_access.h"
#include "modem/controller/transport/replies.h"

namespace k41::controller {

std::array<u8, 10> V8_rx_msg{};
u8 V8_rx_msg_size = 0;
bool CM_JM_received = false;
u8 ci_count = 0;
u8 CJ_received_count = 0;
std::array<u8, 4> FRRxBuffer{};

namespace {

constexpr u8 shortest_menu = 3;
constexpr u8 quick_connect_sync = 0x55;
constexpr u8 quick_connect_answer = 0x87;

struct Menu {
    std::array<u8, data_window_capacity> octets{};
    u8 length = 0;

    bool operator==(const Menu&) const = default;
};

V8RxState v8_rx_isr_state = V8RxState::waiting;
Menu previous, arriving;

Menu outgoing;
bool repeat_outgoing = false;
bool outgoing_was_sent = false;

// A quick-connect message is a sync octet and one more, twice.
void watch_for_quick_connect(u8 octet) {
    if (FRStatus.octets_seen) return;
    std::shift_left(FRRxBuffer.begin(), FRRxBuffer.end(), 1);
    FRRxBuffer.back() = octet;
    const auto [first_sync, first, second_sync, second] = FRRxBuffer;
    FRStatus.octets_seen = second_sync == quick_connect_sync &&
                           (second == quick_connect_answer || (first_sync == quick_connect_sync && first == second));
}

void accept_menu() {
    V8_rx_msg = {};
    V8_rx_msg_size = std::min<u8>(arriving.length, V8_rx_msg.size() - 1);
    std::copy_n(arriving.octets.begin(), V8_rx_msg_size, V8_rx_msg.begin());
    CM_JM_received = true;
    v8_rx_isr_state = V8RxState::complete;
    if (MOHStatus.on_hold) MOHStatus.far_end_returned = true;
}

// A menu is known to be whole only when the next one starts.
void collect_menu(u8 octet) {
    if (octet == menu_sync) {
        if (v8_rx_isr_state == V8RxState::comparing && arriving == previous) return accept_menu();
        v8_rx_isr_state = arriving.length >= shortest_menu ? V8RxState::comparing : V8RxState::collecting;
        previous = std::exchange(arriving, {});
    }
    if (arriving.length < arriving.octets.size()) arriving.octets[arriving.length++] = octet;
}

void await_menu(u8 octet) {
    if (octet == menu_sync) {
        arriving = {};
        collect_menu(octet);
    } else if (octet == ci_sync) {
        ++ci_count;
        if (v8_rx_isr_state == V8RxState::waiting && !sr14::originating) {
            pound_ud.call_setup_result = CallSetupResult::data_calling_tone;
        }
        v8_rx_isr_state = V8RxState::ci_seen;
    }
}

void count_cj(u8 octet) {
    CJ_received_count = octet == cj_octet ? CJ_received_count + 1 : 0;
    if (CJ_received_count == cj_length) v8_rx_isr_state = V8RxState::cj_seen;
}

// The far end goes on with its menu, so this is no quick connect.
void abandon_quick_connect() {
    FRStatus = {.reconnecting = FRStatus.reconnecting};
    FRState = QuickConnectState::idle;
}

}  // namespace

void set_v8_rx_isr_state(V8RxState state) { v8_rx_isr_state = state; }

void v8_rx_int(const RxChunk& chunk) {
    if (FRStatus.watching) std::ranges::for_each(chunk.octets, watch_for_quick_connect);
    if (v8_rx_isr_state == V8RxState::complete) return abandon_quick_connect();

    for (u8 octet : chunk.octets) {
        switch (v8_rx_isr_state) {
        case V8RxState::waiting:
        case V8RxState::ci_seen: await_menu(octet); break;
        case V8RxState::collecting:
        case V8RxState::comparing: collect_menu(octet); break;
        case V8RxState::counting_cj: count_cj(octet); break;
        default: return;
        }
    }
}

void v8_tx_int(TxChunk& chunk) {
    if (outgoing.length == 0) return;
    chunk.append(std::span(outgoing.octets).first(outgoing.length));
    outgoing_was_sent = true;
    if (!repeat_outgoing) outgoing.length = 0;
}

void v8_line_to_block(std::span<const u8> message, bool repeat) {
    const Guard guard(locks::line_interrupts);
    outgoing.length = static_cast<u8>(std::min(message.size(), outgoing.octets.size()));
    std::copy_n(message.begin(), outgoing.length, outgoing.octets.begin());
    repeat_outgoing = repeat;
    outgoing_was_sent = false;
    line_KickStartTX();
}

bool v8_line_to_tx_last_packet_was_sent() { return outgoing_was_sent; }

void v8_line_to_tx_clear() {
    const Guard guard(locks::line_interrupts);
    outgoing.length = 0;
    CP_DSP_Set_Transmit_Status_Length(TxWindowStatus::data, 0);
}

void v8_line_to_rx_clear() {
    const Guard guard(locks::line_interrupts);
    previous = arriving = {};
    CJ_received_count = 0;
}

}  // namespace k41::controller
