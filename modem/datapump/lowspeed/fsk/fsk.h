// The one frequency-shift-keying modem behind V.21, V.23, Bell 103, the fax control channel, V.8, V.8bis and caller ID.
#pragma once

#include "modem/common/types.h"
#include "modem/datapump/dsp/filters.h"
#include "modem/datapump/lowspeed/tones/detectors.h"
#include "modem/datapump/shell/sequencer.h"

namespace k41::pump {

enum class FskType : u8 {
    v21 = 0,
    fax_transmit = 2,
    fax_receive = 3,
    bell103_call = 4,
    bell103_answer = 5,
    v23_call = 6,
    v23_answer = 7,
    v23_receive_only = 8,
    v23_transmit_only = 9,
    v23_1200_both_ways = 10,
    v8_call = 11,
    v8_answer = 12,
    caller_id = 13,
    v21_loopback = 15,
    v8bis_answer = 16,
    v8bis_call = 17,
};

// Who is listening, which decides how the carrier is reported.
enum class FskKind : u8 { data, loopback, fax, v8, v8bis, caller_id };

struct FskTxMode;
struct FskRxMode;

constexpr int fsk_taps = 64;

struct FskBaseband {
    DelayLine<i16, fsk_taps> i, q;
};

struct FskTransmitter {
    const FskTxMode* mode = nullptr;
    i16 amplitude = 0;
    int leading_marks = 0;  // still to send before any data
    int dry_samples = 0;    // since the framer ran out
    int deviation = 0;
    int bit_samples = 0;
    u16 baseband_phase = 0;
    u16 carrier_phase = 0;
    FskBaseband line;

    bool finished() const { return dry_samples >= fsk_taps; }  // the last bit has left the filter
};

// mantissa * 2^(exponent - 15)
struct FskGain {
    i16 exponent = 0;
    i16 mantissa = 0;
};

struct FskAgc {
    FskGain gain;
    FskGain saved;
    bool frozen = false;  // `saved` no longer follows the gain
    bool locked = false;  // the gain no longer follows the signal
    i32 level = 0;

    void lock(FskGain at) {
        gain = at;
        locked = true;
    }
};

struct FskReceiver {
    const FskRxMode* mode = nullptr;
    u16 carrier_phase = 0;
    FskBaseband mixed, decimated;
    i16 i = 0, q = 0;  // after the gain control
    i32 discriminator = 0;
    int bit_samples = 0;
    int ones = 0;     // marks delivered in a row
    u32 history = 0;  // the last bits
    FskAgc agc;

    int energy_checks = 0;
    int reference_level = 0;  // dBm when the fax flags were found
    bool carrier = false;
    bool flags_reported = false;
};

struct FskData {
    FskKind kind{};
    bool mark_is_high = false;  // Bell 103
    i32 mark_threshold = 0;     // a data carrier must open with marks this clean
    int marks_needed = 0;
    int energy_need = 0;
    int hold = 0;  // bit times for which a lost data carrier is forgiven
    i16 rx_gain_db = 0;
    NotchToneDetector fax_mark;
    FskTransmitter tx;
    FskReceiver rx;
};

void FskConfig(L1Context& ctx, FskType type);
void FskRx(L1Context& ctx);  // on the L1Block's receive block
inline void FskLockAgc(FskData& fsk) { fsk.rx.agc.frozen = true; }
int fsk_level_dbm(const FskData& fsk);
void p1RxGainCtl(L1Context& ctx);  // raises the codec's gain for a weak V.8 signal
bool protect_agc(L1Context& ctx);  // true while the line is too quiet for caller ID

extern const SeqTableEntry FskTxSeqTbl[4];
extern const SeqTableEntry FskRxSeqTbl[1];
extern const SeqTableEntry FskFaxRxSeqTbl[3];
constexpr int fsk_fax_receiving_row = 2;

}  // namespace k41::pump
