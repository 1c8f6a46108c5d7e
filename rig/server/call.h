// One call to the digital server, from the answer tone on. It knows only the samples that it gets and gives.
//
// What it sends is a script, in which `co_await send(level)` takes one sample. The receivers run beside the script and
// leave what they have heard for it to look at. Whatever breaks into a procedure, such as the caller's tone A or a
// time-out, replaces the script with another.
#pragma once

#include <memory>

#include "rig/server/echo_link.h"
#include "rig/server/encoder.h"
#include "rig/server/pcm_upstream.h"
#include "rig/server/qam_upstream.h"
#include "rig/server/tone_receivers.h"
#include "rig/server/v34_fallback.h"

namespace rig {

struct ServerStatus {
    enum class Phase { idle, starting, training, data, renegotiating, on_hold };
    enum class Modulation { none, v34, v90, v92 };

    Phase phase = Phase::idle;
    Modulation modulation = Modulation::none;
    int downstream_bps = 0;
    int upstream_bps = 0;
    bool lapm = false;
    bool quick_connect = false;  // the last start-up began with it
    bool skipped_dil = false;
    bool cleared_down = false;  // by the caller, with a CP for rate 0
    int retrains = 0;
    int renegotiations = 0;
    int silences = 0;     // of those, the ones that had a silence
    int hold_answer = 0;  // the MH with which the caller answered the server's request
    std::uint32_t bad_frames = 0;
    long trellis_corrections = 0;  // V.92 upstream symbols that the trellis decoder decided otherwise than the slicer
};

namespace server {

// From a sample's arrival at the codec until the answer to it can leave there.
inline constexpr int block_samples = 80;
inline constexpr int turnaround = block_samples + 2 * 14;

inline constexpr int training_ucode = 78;

class Call {
public:
    // `time` counts the network's samples; data frames start at its multiples of six.
    Call(Jack& jack, const ServerOptions& options, ServerStatus& status, std::int64_t time);

    int exchange(int heard);
    bool over() const { return !runner_.running() || link_.ended(); }

    void request_retrain() { restart(retrain()); }
    void request_renegotiation() { renegotiation_wanted_ = true; }
    void request_hold() { restart(ask_for_hold()); }
    void end_hold() { hold_ending_ = true; }

private:
    using Phase = ServerStatus::Phase;
    using Octets = std::vector<std::uint8_t>;

    // ---- call.cpp
    ScriptRunner::Pause send(double level) {
        sending_ = static_cast<int>(std::lround(level));
        return runner_.next();
    }
    Script silence(double ms);
    Script run_v34(V34Fallback::Start start);
    double oscillate(double hz);
    int level(int ucode) const { return level_of(options_.trunk.law, ucode); }
    void listen(int heard);
    void supervise();
    void restart(Script script);
    void enter(Phase phase, std::string_view step, double time_limit_s);
    void note(std::string_view step) const;

    // ---- start_up.cpp: V.8, quick connect, phase 2, hold
    Script answer(double ansam_seconds);
    Script send_ansam();
    Script send_v21(FskChannel channel, Bits bits);
    Script quick_connect();
    Script exchange_info0(bool offer_short_phase2);
    Script range_and_probe();
    Script short_phase2();
    Script retrain();
    Script go_on_from_info1a();
    Script grant_hold();
    Script ask_for_hold();
    Script call_back();
    Script send_dpsk(Bits bits);
    Script send_probe(double gain, double ms);
    Script answer_reversal();
    double tone_b();

    // ---- downstream.cpp: the signals of phases 3 and 4
    Script send_frames(PcmFrame frame, int count);
    Script send_sd(int ucode, int frames);
    Script send_r(PcmFrame peaks, int frames);
    Script send_r_bar(PcmFrame peaks);
    Script send_trn1d();
    Script send_j(Bits bits);
    Script send_dil_segment();
    Script send_message(Bits bits);
    Script send_trn2d();
    Script send_ed();
    Script send_data();
    PcmFrame ri_peaks() const;

    // ---- pcm_call.cpp: V.90 and V.92
    Script run_pcm(bool v92);
    Script train_v90();
    Script negotiate_v90();
    Script train_v92();
    Script negotiate_v92();
    Script renegotiate();
    Script await_ja();
    Script end_silence();
    bool take_cp();
    bool usable(const CpMessage& cp);

    Jack& jack_;
    const ServerOptions& options_;
    ServerStatus& status_;
    ScriptRunner runner_;
    std::int64_t time_;
    std::int64_t deadline_ = 0;
    int sending_ = 0;
    double phase_ = 0;
    bool hang_up_ = false;

    // Start-up.
    FskReceiver v21_{v21_calling};
    ToneMeter tone_meter_{2400};
    DpskReceiver dpsk_;
    double dpsk_sign_ = 1;
    bool caller_is_v92_ = false;
    bool hold_ending_ = false;

    // The PCM connection.
    std::unique_ptr<QamUpstream> qam_;
    std::unique_ptr<PcmUpstream> pcm_;
    Upstream* upstream_ = nullptr;
    DownstreamScrambler sign_scrambler_;
    bool last_sign_ = false;
    std::size_t dil_segment_ = 0;
    Constellation training_points_;
    std::optional<CpMessage> cp_;  // the latest of this negotiation
    DownstreamEncoder encoder_;
    bool renegotiation_wanted_ = false;

    EchoLink link_;
};

}  // namespace server
}  // namespace rig
