// The pump's installation settings. This platform has no store for them, so every key has its fixed default.
#pragma once

#include "modem/datapump/shell/context.h"

namespace k41::pump {

enum class PumpKey { Profile, TxGain, RxGain };

constexpr u32 PSReadByKey(PumpKey key) {
    constexpr u32 profile = PumpProfile::card_speaker | PumpProfile::host_speaker | PumpProfile::keep_buffering;
    return key == PumpKey::Profile ? profile : 0;
}

}  // namespace k41::pump
