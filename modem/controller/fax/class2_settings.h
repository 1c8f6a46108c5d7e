// What the host sets for a call in class 2 or 2.0. The end of a call brings back the values given here.
#pragma once

#include "modem/controller/at/text.h"
#include "modem/controller/fax/capabilities.h"
#include "modem/controller/fax/copy_quality.h"

namespace k41::controller {

bool fax2_ECM_installed();

inline constexpr u8 fastest_fax_BR = 5;

// Which reports class 2.0 makes (+FNR); class 2 makes them all.
struct FaxReporting {
    u8 remote_capabilities = 0;
    u8 negotiated = 0;
    u8 identities = 0;
    u8 non_standard = 0;
};

struct Class2Settings {
    static constexpr size_t identity_size = 20;
    static constexpr size_t non_standard_digits = 180;

    T30Parameters capabilities{.VR = 1, .BR = fastest_fax_BR, .LN = 2};  // +FDCC, +FCC
    T30Parameters session = capabilities;                                // +FDIS, +FIS: the offer in this call
    StationRoles roles;
    bool wants_to_poll = false;
    u8 minimum_speed = 0;  // a BR

    Text local_id;
    Text polling_id;
    Text non_standard;  // hexadecimal digits

    u8 bit_ordering = 0;  // +FBOR, +FBO
    bool data_reversed() const { return bit_ordering & 1; }
    bool frames_reversed() const { return bit_ordering & 2; }

    bool debug = false;  // show the frames received as responses
    FaxReporting reporting;
    bool check_quality = true;
    QualityLimits quality_limits;
    u8 host_timeout = 30;  // 100 ms, for +FET
    u8 ECM_retry_count = 0;
    bool interrupts_enabled = false;
};

inline constinit Class2Settings fax2_settings;

void fax2_init();  // brings them back

}  // namespace k41::controller
