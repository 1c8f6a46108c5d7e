// Single bursts of the fax modems, sent and received by bare pumps.
#pragma once

#include "tests/support/pump_pair.h"

namespace test {

using k41::FaxModulation;

struct FaxMode {
    const char* name;
    FaxModulation modulation;
    RateCode rate;
    int bps;

    FaxMode with_short_training() const { return {name, FaxModulation::v17_short, rate, bps}; }
    bool is_v17() const { return modulation >= FaxModulation::v17_short; }
    friend std::ostream& operator<<(std::ostream& out, const FaxMode& mode) { return out << mode.name; }
};

// clang-format off
inline constexpr FaxMode fax_modes[] = {
    {"V27ter_2400", FaxModulation::v27ter,   RateCode::bps2400,  2400},
    {"V27ter_4800", FaxModulation::v27ter,   RateCode::bps4800,  4800},
    {"V29_4800",    FaxModulation::v29,      RateCode::bps4800,  4800},
    {"V29_7200",    FaxModulation::v29,      RateCode::bps7200,  7200},
    {"V29_9600",    FaxModulation::v29,      RateCode::bps9600,  9600},
    {"V17_7200",    FaxModulation::v17_long, RateCode::bps7200,  7200},
    {"V17_9600",    FaxModulation::v17_long, RateCode::bps9600,  9600},
    {"V17_12000",   FaxModulation::v17_long, RateCode::bps12000, 12000},
    {"V17_14400",   FaxModulation::v17_long, RateCode::bps14400, 14400},
};
// clang-format on

// Goes off hook and sets the modem up; `direction` is a fax_flag.
void configure_fax(PumpEnd& end, const FaxMode& mode, u8 direction);
void start_burst(PumpEnd& end, const FaxMode& mode);

// Listens; the bits gather in the end's received bytes.
void listen_for_burst(PumpEnd& end, const FaxMode& mode);

// Returns when the burst has died away at the far end.
void send_burst(PumpBench& bench, PumpEnd& end, const FaxMode& mode, std::string_view bytes);

}  // namespace test
