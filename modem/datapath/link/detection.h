// V.42's detection phase (7.2.1), in start-stop characters. The caller repeats a pattern (ODP) until the answerer says
// with another (ADP) whether it has error control. Either also recognises a far end that has gone straight to LAPM.
#pragma once

#include <optional>
#include <span>

#include "modem/common/types.h"

namespace k41::controller {

enum class DetectionResult : u8 { lapm, no_error_control, unknown_answer, timeout, mnp_frame, mnp };

class Detection {
public:
    // `offer_lapm` is what an answerer's ADP will say. With `prefer_mnp` it first asks for MNP, and a caller agrees.
    void start(bool originating, bool offer_lapm, bool prefer_mnp = false);

    void receive(u8 octet);
    void got_mnp_during_detc() { conclude(DetectionResult::mnp_frame); }
    void tick();  // every 10 ms

    // What to send next, with 8 to 16 marks after each character and so with no gap between calls. `line_is_idle`:
    // everything given before has been sent.
    std::span<const u8> transmit(bool line_is_idle);

    std::optional<DetectionResult> result() const { return result_; }

private:
    void conclude(DetectionResult result);
    void watch_for_adp(u8 octet);
    void watch_for_odp(u8 octet);

    std::optional<DetectionResult> result_;
    bool originating_ = false;
    bool offer_lapm_ = false;
    bool detection_mnp_extend_ = false;
    int ticks_left_ = 0;
    int flags_seen_ = 0;

    bool e_seen_ = false;
    std::optional<u8> last_adp_rx_;

    u8 expected_odp_ = 0;
    int odp_seen_ = 0;
    int bursts_sent_ = 0;
};

}  // namespace k41::controller
