// The framer's receive side: one small state machine for each framing, fed bit by bit.
#include <array>

#include "modem/common/bytes.h"
#include "modem/common/crc.h"
#include "modem/datapump/shell/framer.h"

namespace k41::pump {
namespace {

using enum UrtState::RxState;

void put_byte(UrtState& urt, u32 byte) {
    urt.rxFifo.push(low_byte(byte));
    if (urt.rxFifo.size() >= data_window_capacity) PutRxDataToL2(urt);
}

void put_status(UrtState& urt, RxWindowStatus status) {
    urt.rxFifo.push(static_cast<u16>(raw(status) << 8));
    PutRxDataToL2(urt);
}

// ---- Start-stop characters.

// Two null characters in a row, each lacking its stop bit, are a break on the line rather than data.
constexpr int null_characters_of_a_break = 2;

void end_character(UrtState& urt) {
    const u32 character = urt.rxBits.pop(9);
    urt.breakCount = character == 0 ? urt.breakCount + 1 : 0;
    if (urt.breakCount == null_characters_of_a_break) {
        urt.breakCount = 0;
        urt.rxState = line_break;
        put_status(urt, RxWindowStatus::break_start);
        return;
    }
    put_byte(urt, character);
    // A sender running fast leaves out stop bits (V.14): a zero in that place is the next start bit.
    if (character >> 8) urt.rxState = hunt;
}

void UrtRxAsync(UrtState& urt, bool bit) {
    if (urt.rxState == data) {
        urt.rxBits.push(bit, 1);
        if (urt.rxBits.size() == 9) end_character(urt);
    } else if (urt.rxState == hunt) {
        if (!bit) urt.rxState = data;
    } else if (bit) {
        urt.rxState = hunt;
        put_status(urt, RxWindowStatus::break_end);
    }
}

// ---- Plain octets.

// Bits go into the queue as many at a time as they come, and leave it as octets.
void take_synchronous_bits(UrtState& urt, int nbits, u32 bits) {
    urt.rxBits.push(bits, nbits);
    while (urt.rxBits.size() >= 8) put_byte(urt, urt.rxBits.pop(8));
}

void UrtRxBitsync(UrtState& urt, bool bit) { take_synchronous_bits(urt, 1, bit); }

// The test pattern opens with four marks and the octet 0x21.
void UrtRxFaxTest(UrtState& urt, bool bit) {
    constexpr u32 opening = 0x21F;
    constexpr int opening_bits = 12;
    if (urt.rxState == data) return UrtRxBitsync(urt, bit);

    urt.rxBits.push(bit, 1);
    if (urt.rxBits.size() > opening_bits) urt.rxBits.pop(1);
    if (urt.rxBits.size() == opening_bits && urt.rxBits.peek(opening_bits) == opening) {
        urt.rxState = data;
        put_byte(urt, urt.rxBits.pop(opening_bits) >> 4);
    }
}

// ---- HDLC. The check sequence is delivered with the frame.

constexpr int ones_in_flag = 6, ones_in_abort = 7;

void close_frame(UrtState& urt) {
    const bool good = !urt.v80Transparent && urt.rxCrc == hdlc_good_residue;
    if (!good) ++urt.badFrameCount;
    if (!urt.v80Transparent) {
        if (!good && !urt.rxInBadRun) ++urt.badRunCount;
        urt.rxInBadRun = !good;
    }
    put_status(urt, good ? RxWindowStatus::good_frame : RxWindowStatus::bad_frame);
}

void on_flag(UrtState& urt) {
    if (urt.rxState == data) {
        close_frame(urt);
    } else {
        ++urt.flagCount;
        if (urt.rxState == between_frames) urt.rxFaxIdle = false;
    }
    urt.rxState = between_frames;
    urt.rxBits = {};
    urt.rxCrc = FrameCrc::initial;
}

// A fax preamble is a whole second of flags, so a lone one was noise.
bool after_lone_flag(UrtState& urt) {
    if (!urt.rxFaxIdle) return false;
    urt.flagCount = 0;
    urt.rxState = hunt;
    return true;
}

void on_abort(UrtState& urt) {
    if (urt.rxState == hunt || after_lone_flag(urt)) return;
    urt.rxState = hunt;
    put_status(urt, RxWindowStatus::abort);
}

// The first six bits of the closing flag also arrive here; they never fill a byte.
void on_frame_bit(UrtState& urt, bool bit) {
    if (urt.rxState == hunt) return;
    urt.rxBits.push(bit, 1);
    if (urt.rxBits.size() < 8 || after_lone_flag(urt)) return;
    const u8 byte = low_byte(urt.rxBits.pop(8));
    urt.rxState = data;
    urt.rxCrc = FrameCrc::add_byte(urt.rxCrc, byte);
    put_byte(urt, byte);
}

void UrtRxHdlc(UrtState& urt, bool bit) {
    const int ones = urt.rxOnesRun;
    urt.rxOnesRun = bit ? std::min(ones + 1, ones_in_abort) : 0;
    if (ones < ones_before_stuffing) {
        on_frame_bit(urt, bit);
    } else if (ones == ones_in_flag) {
        bit ? on_abort(urt) : on_flag(urt);
    }
}

template <void (*TakeBit)(UrtState&, bool)>
void feed(UrtState& urt, int nbits, u32 bits) {
    for (; nbits > 0; --nbits, bits >>= 1) TakeBit(urt, bits & 1);
}

// Most bits of a frame are neither stuffed nor part of a flag: where no bit of the group follows five ones, the group
// goes into the byte queue at once, as bit by bit it would.
void UrtRxHdlcBits(UrtState& urt, int nbits, u32 bits) {
    const int carried = urt.rxOnesRun;
    if (nbits <= 0 || carried >= ones_before_stuffing || urt.rxFaxIdle) return feed<UrtRxHdlc>(urt, nbits, bits);
    const u64 line = u64{bits & low_bits(nbits)} << carried | low_bits(carried);
    if (ones_run_of_five(line & low_bits(carried + nbits - 1))) return feed<UrtRxHdlc>(urt, nbits, bits);

    urt.rxOnesRun = ones_at_end(line, carried + nbits);
    if (urt.rxState == hunt) return;
    urt.rxBits.push(bits, nbits);
    while (urt.rxBits.size() >= 8) {
        const u8 byte = low_byte(urt.rxBits.pop(8));
        urt.rxState = data;
        urt.rxCrc = FrameCrc::add_byte(urt.rxCrc, byte);
        put_byte(urt, byte);
    }
}

}  // namespace

void UrtRxInit(UrtState& urt, CommRam& cram, UrtMode mode) {
    urt.cram = &cram;
    urt.rxFifo.clear();
    urt.rxMode = mode;
    urt.rxState = hunt;
    urt.rxBits = {};
    urt.rxOnesRun = ones_in_abort;
    urt.breakCount = 0;
    urt.rxFaxIdle = mode == UrtMode::fax_hdlc;
    urt.rxInBadRun = false;
    urt.flagCount = urt.rxOctets = urt.rxDataCount = urt.badFrameCount = urt.badRunCount = 0;
}

void UrtRxData(UrtState& urt, int nbits, u32 bits) {
    const auto phase = static_cast<u32>(urt.rxBitPhase + nbits);  // neither is negative: a shift and a mask
    urt.rxOctets += phase / 8;
    urt.rxBitPhase = static_cast<int>(phase % 8);
    switch (urt.rxMode) {
    case UrtMode::bit_sync: return take_synchronous_bits(urt, nbits, bits);
    case UrtMode::fax_test: return feed<UrtRxFaxTest>(urt, nbits, bits);
    case UrtMode::hdlc:
    case UrtMode::v8bis:
    case UrtMode::fax_hdlc: return UrtRxHdlcBits(urt, nbits, bits);
    default: return feed<UrtRxAsync>(urt, nbits, bits);
    }
}

// A status travels with the bytes before it.
void PutRxDataToL2(UrtState& urt) {
    if (urt.rxFifo.empty() || !LY2SetIsReady(*urt.cram)) return;
    std::array<u8, data_window_capacity> bytes;
    std::size_t count = 0;
    auto status = RxWindowStatus::data;
    while (count < bytes.size() && !urt.rxFifo.empty() && status == RxWindowStatus::data) {
        const u16 word = urt.rxFifo.pop();
        status = static_cast<RxWindowStatus>(high_byte(word));
        if (status == RxWindowStatus::data) bytes[count++] = low_byte(word);
    }
    urt.rxDataCount += static_cast<u32>(count);
    LY2SetDataPacket(*urt.cram, status, std::span(bytes).first(count));
}

bool UrtCJinRxFifo(const UrtState& urt) { return urt.rxFifo.size() == 1 && urt.rxFifo.front() == 0; }

}  // namespace k41::pump
