#include "modem/controller/datapath/link/detection.h"

#include <utility>

#include "modem/common/duration.h"
#include "modem/cram/packets.h"

namespace k41::controller {
namespace {

constexpr Duration detection_time = 3_s;
constexpr int octets_to_convince = 4;
constexpr int adp_pairs = 10;
constexpr int adp_pairs_before_lapm = 5;  // offering MNP, then LAPM
constexpr int most_pairs_in_a_window = 16;

constexpr u8 parity_bit = 0x80;
constexpr std::array<u8, 2> odp{0x11, 0x11 | parity_bit};  // DC1 with even parity, then odd

constexpr u8 adp_first = 'E';
constexpr u8 adp_second[] = {'C', 'M', 0x00};  // by `AdpCode`
constexpr u8 last_reserved_adp = 0x0F;
constexpr u8 unknown_adp = 0xFF;

// The answerer's pause after each transmission, by receive rate: the next burst, or its decision, waits for the pump
// to have sent the last one and for this many 10 ms ticks.
struct TxPause {
    u16 rx_bit_rate;
    int ticks;
};
constexpr TxPause tx_pauses[] = {{1, 64}, {300, 12}, {1200, 4}};
constexpr int tx_pause_otherwise = 2;

// What a start-stop receiver makes of a run of HDLC flags.
constexpr bool looks_like_flag(u8 octet) { return octet == hdlc_flag || octet == 0xBF || octet == 0x3F; }

}  // namespace

void Detection::start(bool originating, AdpCode adp, u16 rx_bit_rate) {
    *this = {};
    originating_ = originating;
    detection_adp_code_ = adp;
    detection_mnp_extend_ = adp == AdpCode::mnp;
    rx_bit_rate_ = rx_bit_rate;
    detection_time_ = ticks(detection_time);
    detection_tx_enabled_ = true;
    detection_lapm_flag_count_ = octets_to_convince;
    expected_odp_ = odp.front();
}

void Detection::conclude(DetectionResult result) {
    if (!result_) result_ = result;
}

bool Detection::receive(u8 octet) {
    if (result_) return false;
    if (looks_like_flag(octet)) {
        if (--detection_lapm_flag_count_ == 0) conclude(DetectionResult::lapm_flags);
        return false;
    }
    detection_lapm_flag_count_ = octets_to_convince;
    if (originating_) return watch_for_adp(octet);
    watch_for_odp(octet);
    return false;
}

// The same ADP twice in a row decides. "Nothing heard yet" is kept apart from every octet, so that no single ADP can
// match it.
bool Detection::watch_for_adp(u8 octet) {
    if (!std::exchange(e_pending_, false)) {
        e_pending_ = octet == adp_first;
        if (!e_pending_) last_adp_rx_.reset();
        return false;
    }
    if (std::exchange(last_adp_rx_, octet) != octet) return false;
    if (octet >= 1 && octet <= last_reserved_adp) return false;

    switch (octet) {
    case adp_second[raw(AdpCode::lapm)]: detection_result_code_ = raw(AdpCode::lapm); break;
    case adp_second[raw(AdpCode::no_error_control)]: detection_result_code_ = raw(AdpCode::no_error_control); break;
    // A caller that does not want MNP keeps the code it started with, LAPM's: the answerer offers LAPM next.
    case adp_second[raw(AdpCode::mnp)]:
        if (detection_mnp_extend_) detection_result_code_ = raw(AdpCode::mnp);
        break;
    default: detection_result_code_ = unknown_adp; break;
    }
    conclude(detection_result_code_ <= raw(AdpCode::no_error_control) ? DetectionResult{detection_result_code_}
                                                                      : DetectionResult::other_adp);
    return true;
}

void Detection::watch_for_odp(u8 octet) {
    if (odp_recognised_) return;
    if (octet != expected_odp_) {
        odp_rx_count_ = 0;
        return;
    }
    expected_odp_ ^= parity_bit;
    if (++odp_rx_count_ < octets_to_convince) return;
    odp_recognised_ = true;
    adp_send_count_ = detection_mnp_extend_ ? adp_pairs_before_lapm : adp_pairs;
    detection_tx_enabled_ = true;  // the answer goes with the next window; only repeats wait for the timer
}

// The caller gives up after its time; the answerer has none of its own: MNP may yet come, and the auto-reliable
// fall-back ends the wait.
bool Detection::tick() {
    if (result_) return false;
    if (detection_time_ > 0) --detection_time_;
    if (detection_time_ == 0 && originating_) {
        conclude(DetectionResult::timeout);
        return false;
    }
    if (detection_time_ == 0 && !odp_recognised_) return false;
    if (detection_tx_timer_ == 0 || --detection_tx_timer_ > 0) return false;
    detection_tx_enabled_ = true;
    return true;
}

std::span<const u8> Detection::send_adp_to_dsp() {
    const int pairs = std::min(adp_send_count_, most_pairs_in_a_window);
    for (int pair = 0; pair < pairs; ++pair) {
        adp_burst_[2 * pair] = adp_first;
        adp_burst_[2 * pair + 1] = adp_second[raw(detection_adp_code_)];
    }
    adp_send_count_ -= pairs;
    awaiting_tx_empty_ = true;
    return std::span(adp_burst_).first(2 * pairs);
}

void Detection::setup_detection_tx_timer() {
    detection_tx_enabled_ = false;
    detection_tx_timer_ = tx_pause_otherwise;
    for (const TxPause& pause : tx_pauses) {
        if (pause.rx_bit_rate == rx_bit_rate_) detection_tx_timer_ = pause.ticks;
    }
}

// The answerer's bursts follow each other, and its decision follows them, once the pump has sent each whole and the
// pause has passed.
std::span<const u8> Detection::transmit(bool line_is_idle) {
    if (result_ || !detection_tx_enabled_) return {};
    if (awaiting_tx_empty_ && !line_is_idle) return {};
    awaiting_tx_empty_ = false;

    // The caller repeats its pattern with no pause of its own: the framer follows each character with ten marks,
    // within the 8 to 16 that V.42 allows, and a pause by the timer would put more than that after every second
    // character. A far end that counts the marks then never recognises the pattern.
    if (originating_) return odp;

    if (odp_recognised_) {
        if (adp_send_count_ == 0 && detection_adp_code_ == AdpCode::mnp) {
            detection_adp_code_ = AdpCode::lapm;
            adp_send_count_ = adp_pairs;
        }
        if (adp_send_count_ > 0) {
            const std::span<const u8> burst = send_adp_to_dsp();
            setup_detection_tx_timer();
            return burst;
        }
        // Having offered both, the answerer waits to see which the caller starts.
        if (!detection_mnp_extend_) {
            conclude(DetectionResult{raw(detection_adp_code_)});
            return {};
        }
    }
    setup_detection_tx_timer();
    return {};
}

}  // namespace k41::controller
