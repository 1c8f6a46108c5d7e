/*
 * Settles whether two modems will use error control, and which kind, before a link starts. The
 * originator repeats a two-octet pattern and watches for paired answers; the answerer sends
 * nothing until it has seen that pattern. After start(), octets go in through receive(), replies
 * come out of transmit() and time passes through tick(); each of the three can settle the shared
 * result, after which transmit() returns nothing.
 */
#include "modem/datapath/link/detection.h"

#include <array>
#include <utility>

#include "modem/common/duration.h"
#include "modem/cram/packets.h"

namespace k41::controller {
namespace {

constexpr Duration detection_time = 3_s;
constexpr int octets_to_convince = 4;

constexpr u8 parity_bit = 0x80;
constexpr std::array<u8, 2> odp{0x11, 0x11 | parity_bit};  // DC1 with even parity, then odd

constexpr u8 adp_lapm = 'C', adp_mnp_first = 'M', adp_none = 0x00;
constexpr u8 last_reserved_adp = 0x0F;

constexpr auto adp_burst(u8 second) {
    std::array<u8, 2 * 10> burst{};
    for (std::size_t i = 0; i < burst.size(); ++i) burst[i] = i % 2 ? second : 'E';
    return burst;
}
constexpr auto lapm_burst = adp_burst(adp_lapm);
constexpr auto mnp_burst = adp_burst(adp_mnp_first);
constexpr auto no_error_control_burst = adp_burst(adp_none);

// What a start-stop receiver makes of a run of HDLC flags.
constexpr bool looks_like_flag(u8 octet) { return octet == hdlc_flag || octet == 0xBF || octet == 0x3F; }

}  // namespace

void Detection::start(bool originating, bool offer_lapm, bool prefer_mnp) {
    *this = {};
    originating_ = originating;
    offer_lapm_ = offer_lapm;
    detection_mnp_extend_ = prefer_mnp;
    ticks_left_ = ticks(detection_time);
    expected_odp_ = odp.front();
}

// The first result stands, so watch_for_adp() can test MNP before the broader LAPM case.
void Detection::conclude(DetectionResult result) {
    if (!result_) result_ = result;
}

void Detection::receive(u8 octet) {
    flags_seen_ = looks_like_flag(octet) ? flags_seen_ + 1 : 0;
    if (flags_seen_ == octets_to_convince) conclude(DetectionResult::lapm);
    if (flags_seen_ > 0) return;
    originating_ ? watch_for_adp(octet) : watch_for_odp(octet);
}

void Detection::watch_for_adp(u8 octet) {
    // Octets pair up as 'E' and a code, and two successive pairs must agree: E C E C gives LAPM, E
    // C E M nothing yet.
    if (!std::exchange(e_seen_, false)) {
        e_seen_ = octet == 'E';
        if (!e_seen_) last_adp_rx_.reset();
    } else if (std::exchange(last_adp_rx_, octet) == octet) {
        if (octet == adp_mnp_first && detection_mnp_extend_) conclude(DetectionResult::mnp);
        if (octet == adp_lapm || octet == adp_mnp_first) conclude(DetectionResult::lapm);
        if (octet == adp_none) conclude(DetectionResult::no_error_control);
        if (octet > last_reserved_adp) conclude(DetectionResult::unknown_answer);
    }
}

void Detection::watch_for_odp(u8 octet) {
    // Four matches latch, because transmit() tests the count on later calls too.
    if (odp_seen_ == octets_to_convince) return;
    // A mismatch keeps the expected parity: after start(), 91 11 91 11 91 hex misses once, then
    // counts four.
    odp_seen_ = octet == expected_odp_ ? odp_seen_ + 1 : 0;
    if (odp_seen_ > 0) expected_odp_ ^= parity_bit;
}

// The answerer has no time limit of its own: MNP may yet come, and the auto-reliable fall-back ends the wait.
void Detection::tick() {
    if (originating_ && --ticks_left_ == 0) conclude(DetectionResult::timeout);
}

std::span<const u8> Detection::transmit(bool line_is_idle) {
    if (result_) return {};
    if (originating_) return odp;
    if (odp_seen_ < octets_to_convince) return {};

    // Having offered both, the answerer waits to see which the caller starts.
    if (detection_mnp_extend_) {
        if (bursts_sent_ == 2) return {};
        // Half the burst is ten octets, so it still ends on a whole pair.
        return bursts_sent_++ == 0 ? std::span(mnp_burst).first(mnp_burst.size() / 2) : lapm_burst;
    }
    if (std::exchange(bursts_sent_, 1) == 0) return offer_lapm_ ? lapm_burst : no_error_control_burst;
    // Waiting for an idle line lets the burst from the earlier call leave first.
    if (line_is_idle) conclude(offer_lapm_ ? DetectionResult::lapm : DetectionResult::no_error_control);
    return {};
}

}  // namespace k41::controller
