// The receive front end of the PCM modems: the work done on whole codec blocks, before the symbol clock is known.
#pragma once

#include <array>
#include <span>

#include "modem/datapump/dsp/filters.h"
#include "modem/datapump/pcm/work_memory.h"

namespace k41::pump {

// Blocks of 10 ms at 9600 Hz, whatever the upstream is.
constexpr int pcm_block = 96;
constexpr int pcm_sample_rate = 9600;
constexpr int pcm_symbol_rate = 8000;
using PcmBlock = std::array<i16, pcm_block>;

constexpr i32 unity_front_end_gain = 1024;

enum class LineEvent { none, silence, tone_b };

struct V9xRxFrontEnd {
    PcmBlock samples{};

    bool hum_filter_on = false;  // else the DC blocker
    HumFilterState hum_filter;
    DcBlockerState dc_blocker;

    i32 gain = unity_front_end_gain;  // Q10
    bool gain_adapts = false;
    VekFirState* fixed_equaliser = nullptr;  // null when the line does not need it

    bool watches_for_silence = false;
    int tone_blocks = 0;
};

// Whether the probing spectrum of phase 2 (75 Hz to the bin) shows mains hum.
bool line_hums(std::span<const i32> spectrum);

void v90HumDcInit(V9xRxFrontEnd& front, bool hum_filter, int dc_level);
void v90FixedEqInit(V9xRxFrontEnd& front, V90WorkMem& memory, bool enable);

// The steps, in place on `samples`. The echo canceller comes between the first two.
void remove_hum_or_dc(V9xRxFrontEnd& front);
void apply_gain(V9xRxFrontEnd& front);
void v90FixedEq(V9xRxFrontEnd& front);
LineEvent watch_line(V9xRxFrontEnd& front);

i32 peak_magnitude(const PcmBlock& block);

}  // namespace k41::pump
