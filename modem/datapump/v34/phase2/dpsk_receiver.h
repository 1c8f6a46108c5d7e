// The receiver of phase 2. It compares the far carrier's phase with that of a symbol earlier, at every sample. There
// is no clock recovery: sixteen framers, one for each sample of the symbol, hunt side by side, and the first to reach
// a good CRC wins.
#pragma once

#include <initializer_list>

#include "modem/datapump/dsp/filters.h"
#include "modem/datapump/v34/arithmetic.h"
#include "modem/datapump/v34/phase2/transmitter.h"
#include "modem/datapump/v34/work_list.h"

namespace k41::pump {

enum class DpskEvent : u8 {
    none,
    marks,
    frame,
    bad_frame,
    tone,
    reversal,  // of a tone
    sync,      // a frame is beginning
    no_signal,
};

struct DpskFramer {
    bool synchronised;
    u16 recent;  // while hunting, newest highest
    u16 crc;
    ChannelBitBuffer bits;
};

struct DpskRxState {
    Ph2LibObjects* filters;
    bool comb_on;
    i16 agc_gain;

    DelayLine<PackedCplx16, dpsk_symbol_samples + 1> carrier;
    i32 level;
    bool reversed;  // against a symbol ago
    u32 samples;

    i32 energy_sum;
    i32 mean_energy;
    int quiet_samples;

    int tone_samples;
    int mark_samples;
    int reversal_samples;  // since a tone turned over; 0 when none has

    std::array<DpskFramer, dpsk_symbol_samples> framers;
    std::array<int, 2> lengths;
    int sync_phase;          // the framer that synchronised last
    ChannelBitBuffer frame;  // the last good one, after its sync

    DpskEvent event;
};

void dpsk_InitReceiver(DpskRxState& rx, Ph2LibObjects& filters, bool calling, int length);
void dpsk_ResetInfoReceiver(DpskRxState& rx);

// The lengths of the frames to expect, with their CRC.
void dpsk_SetInfoLength(DpskRxState& rx, int length, int other_length = 0);

// Shuts out this modem's own probing signal.
void dpsk_NotchFilterOn(DpskRxState& rx, bool on);

void dpsk_Receiver(DpskRxState& rx, i16 sample);

// Takes the latest event; after DpskEvent::frame the bits are in `frame`.
DpskEvent dpsk_GetLastEvent(DpskRxState& rx);

inline int dpsk_GetContinuousToneTime(const DpskRxState& rx) { return rx.tone_samples; }

}  // namespace k41::pump
