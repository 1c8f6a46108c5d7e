// V.42's detection phase (7.2.1), in start-stop characters. The caller repeats a pattern (ODP) until the answerer says
// with another (ADP) whether it has error control. Either also recognises a far end that has gone straight to LAPM.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "modem/common/types.h"

namespace k41::controller {

// What detection found, in the numbering of `v42_detc_response`. An ADP for LAPM and a run of LAPM's flags both lead
// to LAPM, but only the second shows that the far end has already started it.
enum class DetectionResult : u8 {
    adp_lapm = 0,
    adp_mnp = 1,
    adp_no_error_control = 2,
    other_adp = 3,
    timeout = 4,
    lapm_flags = 5,
    mnp_frame = 6,
};

// What an answerer's ADP offers.
enum class AdpCode : u8 { lapm = 0, mnp = 1, no_error_control = 2 };

class Detection {
public:
    // ADP code `mnp` also makes an originator accept MNP (`detection_mnp_extend`), and an answerer offer LAPM after it.
    void start(bool originating, AdpCode adp, u16 rx_bit_rate);

    // True when the octet brought an ADP decision: the rest of its window is not looked at.
    bool receive(u8 octet);
    void got_mnp_during_detc() { conclude(DetectionResult::mnp_frame); }
    bool tick();  // every 10 ms; true: transmission is due again

    // What to send next (`detection_tx_int`). Marks follow each character, so the pattern can be repeated at any
    // moment. `line_is_idle`: everything given before has been sent.
    std::span<const u8> transmit(bool line_is_idle);

    std::optional<DetectionResult> result() const { return result_; }

private:
    void conclude(DetectionResult result);
    bool watch_for_adp(u8 octet);
    void watch_for_odp(u8 octet);
    std::span<const u8> send_adp_to_dsp();
    void setup_detection_tx_timer();

    std::optional<DetectionResult> result_;
    bool originating_ = false;
    AdpCode detection_adp_code_ = AdpCode::lapm;
    bool detection_mnp_extend_ = false;
    u16 rx_bit_rate_ = 0;
    int detection_time_ = 0;
    int detection_tx_timer_ = 0;
    bool detection_tx_enabled_ = false;
    bool awaiting_tx_empty_ = false;
    int detection_lapm_flag_count_ = 0;

    bool e_pending_ = false;
    std::optional<u8> last_adp_rx_;
    u8 detection_result_code_ = 0;

    bool odp_recognised_ = false;
    u8 expected_odp_ = 0;
    int odp_rx_count_ = 0;
    int adp_send_count_ = 0;
    std::array<u8, 32> adp_burst_{};
};

}  // namespace k41::controller
