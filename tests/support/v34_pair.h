// Two bare pumps set for V.34, whose sequencers all show in the trace.
#pragma once

#include "modem/datapump/v34/coding/mp_frame.h"
#include "tests/support/pump_pair.h"

namespace test {

inline constexpr PumpSetting v34_setting = {Modulation::v34, RateCode::bps33600, StartupKind::v8};

// The same with the auxiliary channel, and its `options` (mcc_option).
inline PumpSetting with_auxiliary_channel(u16 options) {
    PumpSetting setting = v34_setting;
    setting.v34_options = static_cast<u8>(1 | options << 1);
    return setting;
}

// The noise that leaves a signal of the modem's level this far above it at the end of the default line.
rig::LineSettings line_with_snr(double db);

class V34Pair : public PumpPair {
public:
    explicit V34Pair(const rig::LineSettings& settings = default_line, u64 seed = 1);

    testing::AssertionResult connect(const PumpSetting& both = v34_setting);

    // Offers only this symbol rate, beside 2400.
    void limit_symbol_rate(int symbol_rate);

    // Lets each end ask the far transmitter to lower its power by as much as the line probe's intermodulation measure
    // calls for, up to 7 dB. By default the modems ask for no reduction at all.
    void reduce_power_as_probed();

    // Waits until both ends have left data mode, and then until both are back.
    testing::AssertionResult reconnects(Duration limit = 20_s);

    // Lets the line run, and tells whether both ends stayed in data mode.
    bool holds_for(Duration time);

    // As `carries_both_ways`, but bit-synchronous, and each way may have `most` error events
    // (`arrived_but_for_bursts`).
    testing::AssertionResult carries_both_ways_but_for_bursts(const std::string& bytes, std::size_t most = 1);

    std::array<PumpEnd*, 2> ends() { return {&a, &b}; }
};

inline k41::pump::V34Modem& v34_of(PumpEnd& end) { return end.ctx().v34; }
inline int receive_rate(PumpEnd& end) { return k41::pump::v34_rate_step * k41::v34_rate_index(end.rate()); }

// Asks for the data rate of this index, over the auxiliary channel or by a renegotiation.
inline void renegotiate(PumpEnd& end, int rate, bool over_aux_channel = false) {
    end.pump.command(DpCommandId::renegotiate, {k41::raw(k41::v34_rate_code(rate)), over_aux_channel});
}

// Whether a bit-synchronous stream brought `sent` whole but for `most` short bursts of errors. Without error control,
// V.34 at its highest rates on the default line makes an error event a minute or two, from the line's distortion at
// the signal's peaks and from its clicks: a burst of a few to a hundred wrong bits. A slip, a lost byte or a stream
// that stops early spoils every bit after it, and fails.
testing::AssertionResult arrived_but_for_bursts(const std::string& sent, const std::string& received,
                                                std::size_t most = 1);

// The ratio of signal to error at the slicer, in dB.
double slicer_snr(PumpEnd& end);

}  // namespace test
