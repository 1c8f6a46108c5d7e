#include "modem/datapump/shell/line_in_use.h"

#include <algorithm>

#include "modem/common/duration.h"
#include "modem/datapump/dsp/arithmetic.h"

namespace k41::pump {
namespace {

constexpr int rate = 9600;
constexpr i32 step_threshold = 7680;

}  // namespace

void LIUDInit(LiudState& liud) {
    liud = {.hp0 = liud.hp0, .hp1 = liud.hp1, .settle = (450_ms).at(rate), .startGuard = (1200_ms).at(rate)};
}

void LIUDetector(LiudState& liud, std::span<const i16> samples) {
    const int n = static_cast<int>(samples.size());
    liud.startGuard = std::max(0, liud.startGuard - n);
    liud.detectHold = std::max(0, liud.detectHold - n);

    for (const i16 x : samples) {
        if (liud.settle > 0) --liud.settle;
        const i32 y = ((x << 14) - 3 * liud.hp0 - 3 * liud.hp1) >> 4;
        liud.hp0 += y;
        liud.hp1 += liud.hp0 >> 3;

        const i32 magnitude = abs_32(y >> 2);
        liud.slowAverage += (magnitude - liud.slowAverage) >> 9;
        liud.fastAverage += (magnitude - liud.fastAverage) >> 8;
        if (liud.settle == 0 && abs_32(liud.slowAverage - liud.fastAverage) > step_threshold) {
            liud.detectHold = (1_s).at(rate);
        }
    }
}

bool LIUDIsLineInUse(LiudState& liud) {
    if (liud.startGuard > 0 || liud.detectHold == 0) return false;
    liud.settle = liud.detectHold = 0;
    return true;
}

}  // namespace k41::pump
