// Listens for the exchange's call-waiting tones during a V.34, V.90 or V.92 call. They replace the far end's signal, so
// they show as one or two peaks in a spectrum that is otherwise empty.
#pragma once

#include <array>
#include <span>

#include "modem/cram/comm_ram.h"
#include "modem/datapump/pcm/work_memory.h"

namespace k41::pump {

// What the pump writes into the first call-waiting word of the shared memory.
enum class CwResult : i16 { weak_tone = 0, single_tone = 1, nothing = 2, dual_tone = 3 };

enum class CwMode { v34, pcm };

struct CwDetState {
    static constexpr int points = 1 << V92WorkMem::fft_order;

    struct Band {
        int low_hz = 0, high_hz = 0;
    };

    std::array<i16, points / 2> power{};
    std::array<i16, points> window{};
    const V92WorkMem* memory = nullptr;
    Band single_tone, dual_tone;  // kept from call to call
    int bin_hz = 0;
};

void CwDetOpen(CwDetState& detector, const V92WorkMem& memory, int sample_rate);
CwResult CWDetect(std::span<const i16, 96> block, CwDetState& detector, CwMode mode);

// While the controller deals with a waiting call, the pumps hold their retrains back.
inline u8 CWDetectingNow(const CommRam& cram) { return LY2GetCWCIDFlag(cram); }
inline bool L2DetectingCw(const CommRam& cram) { return CWDetectingNow(cram) != 0; }

}  // namespace k41::pump
