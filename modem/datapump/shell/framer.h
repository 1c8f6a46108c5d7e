// The bit framer, between the modulations' bit streams and the shared memory's line-data windows: asynchronous
// characters, plain octets or HDLC frames, as the controller chooses. Bits are passed first-on-the-line in bit 0.
#pragma once

#include <bit>

#include "modem/common/bit_queue.h"
#include "modem/common/ring.h"
#include "modem/common/types.h"
#include "modem/cram/comm_ram.h"

namespace k41::pump {

// Holds data bytes (below 256) and window statuses (in the high byte).
using UrtFifo = Ring<u16, 130>;

// After five ones in a row the sender puts in a zero, so that only a flag or an abort has six or more.
constexpr int ones_before_stuffing = 5;

// Of a group of bits, the first on the line in bit 0.
constexpr u64 low_bits(int n) { return (u64{1} << n) - 1; }
constexpr bool ones_run_of_five(u64 bits) { return (bits & bits >> 1 & bits >> 2 & bits >> 3 & bits >> 4) != 0; }
// The ones that end the first `n` bits.
constexpr int ones_at_end(u64 bits, int n) { return std::countl_one(bits << (64 - n)); }

struct UrtState {
    enum class RxState : u8 { hunt, between_frames, data, line_break };

    CommRam* cram = nullptr;
    const bool* faxMode = nullptr;  // a fax connection fills gaps with zeros, not marks

    // V.80 and V.70 settings.
    bool v80Transparent = false;  // frames pass without an FCS check
    u8 v80OptionB = 0, v80OptionC = 0, v70CharA = 0, v70CharB = 0;
    u8 flagChar = 0;  // HDLC: what fills the line between frames

    UrtFifo rxFifo;
    UrtMode rxMode{};
    RxState rxState{};
    BitQueue rxBits;  // towards the next byte
    int rxOnesRun = 0;
    u16 rxCrc = 0;
    int breakCount = 0;  // null characters in a row that lacked their stop bit
    bool rxFaxIdle = false;
    bool rxInBadRun = false;
    int rxBitPhase = 0;
    u32 flagCount = 0;
    u32 rxOctets = 0;     // raw bits received, in eights
    u32 rxDataCount = 0;  // bytes delivered
    u32 badFrameCount = 0;
    u32 badRunCount = 0;

    UrtFifo txFifo;
    UrtMode txMode{};
    BitQueue txOut;
    int txOnesRun = 0;
    u16 txCrc = 0;
    bool txFlagDue = false;  // the line idles with something other than flags
    int txExtraFlags = 0;
    bool txStopWhenDry = false;
};

void UrtRxInit(UrtState& urt, CommRam& cram, UrtMode mode);
inline void UrtRxClear(UrtState& urt) { UrtRxInit(urt, *urt.cram, urt.rxMode); }
void UrtRxData(UrtState& urt, int nbits, u32 bits);  // up to 16 bits
void PutRxDataToL2(UrtState& urt);                   // the block pumps call this once a block

// A receiver's bits on their way to the framer, gathered into groups as large as UrtRxData takes. Its cost is mostly
// in the call, and every framing takes a group as it takes the same bits one call after another. The receiver hands
// over what is left before anything else can see the framer: at the end of its block, and wherever the stream ends.
class RxBitGroup {
public:
    void add(UrtState& urt, int nbits, u32 bits) {
        if (count_ + nbits > most_bits) flush(urt);
        bits_ |= (bits & static_cast<u32>(low_bits(nbits))) << count_;
        count_ += nbits;
    }
    void flush(UrtState& urt) {
        if (count_ == 0) return;
        UrtRxData(urt, count_, bits_);
        bits_ = 0;
        count_ = 0;
    }

private:
    static constexpr int most_bits = 16;
    u32 bits_ = 0;
    int count_ = 0;
};
inline u32 UrtRxFlag(const UrtState& urt) { return urt.flagCount; }
inline void UrtRxClearFlagCount(UrtState& urt) { urt.flagCount = 0; }
bool UrtCJinRxFifo(const UrtState& urt);  // just one zero octet is waiting

// UrtTxData's answer in the V.8 and V.8bis modes once everything has been sent.
constexpr u16 end_of_transmission = 0xFFFF;

void UrtTxInit(UrtState& urt, CommRam& cram, UrtMode mode);
inline void UrtTxClear(UrtState& urt) { UrtTxInit(urt, *urt.cram, urt.txMode); }
u16 UrtTxData(UrtState& urt, int nbits);  // the next bits to send, up to 16

void UrtSetV80(UrtState& urt, int transparent, int optionB, int optionC);
void UrtSetV70Chars(UrtState& urt, u8 charA, u8 charB, u8 flag);

}  // namespace k41::pump
