// The fax receiver's gain control, and the measures of level that go with it.
#pragma once

#include <array>
#include <span>

#include "modem/datapump/lowspeed/qam/iq.h"
#include "modem/veks/core/packed.h"

namespace k41::pump::fax {

struct FaxAgc {
    static constexpr i32 target = 8192;        // for a symbol's two magnitudes together
    static constexpr i32 overload = 0x6000;    // of the same
    static constexpr i32 energy_floor = 8192;  // of `edet`: about -66 dBm
    static constexpr i32 nominal_gain = 0x20000000;

    i32 speed = 0;        // 0 freezes the gain
    int speed_decay = 5;  // shift

    i32 gain = nominal_gain;
    int exponent = 0;  // the input is first shifted right by this, 0 to 16
    i32 edet = 0;      // the input's smoothed magnitude
    i32 agcErg = 0;    // the output's magnitude in this symbol

    // Scales a symbol's two outputs of the matched filter, as the lanes (i, q) of each, and hands them back so.
    veks::I32x4 BbAgc(veks::I32x4 points);
    // Puts the gain back where it stood before the last symbol moved it.
    void take_back() {
        gain = before_.gain;
        exponent = before_.exponent;
        speed = before_.speed;
    }

    // The level of the signal that this gain suits, as the codec delivers it.
    int level_dbm() const;

private:
    void adapt();

    struct Setting {
        i32 gain;
        int exponent;
        i32 speed;
    };
    Setting before_{};  // before the last symbol
};

// In dB below a full-scale sine, less 2.
int SignalPowerDbLevel(std::span<const i16> samples);

}  // namespace k41::pump::fax
