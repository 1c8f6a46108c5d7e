// The framer's transmit side. Each framing turns the next item from the controller into bits, until there are enough.
#include "modem/common/bytes.h"
#include "modem/common/crc.h"
#include "modem/datapump/shell/framer.h"
#include "modem/datapump/shell/status.h"

namespace k41::pump {
namespace {

using enum TxWindowStatus;

constexpr u32 marks = ~0u;
constexpr int v8bis_opening_flags = 5;

struct TxItem {
    TxWindowStatus status;
    u8 byte = 0;
};

void report_empty(CommRam& cram, bool empty) {
    if (empty == ((cram[CommRamRegister::modem_status] & status_bit::tx_empty) != 0)) return;
    ModemStatusUpdate(cram, status_bit::tx_empty, empty);
    interrupt_host(cram);
}

void GetTxDataFromL2(UrtState& urt) {
    if (LY2GetDataLength(*urt.cram) == 0 && LY2GetDataStatus(*urt.cram) == data) return;
    // Taking the window calls the controller, which must no longer see an idle transmitter.
    ModemStatusUpdate(*urt.cram, status_bit::tx_empty, false);
    CramDataPacket packet;
    LY2GetDataPacket(*urt.cram, packet);
    if (packet.length == 0 && packet.status <= raw(end_of_frame)) return;
    for (const u8 byte : std::span(packet.data).first(packet.length)) urt.txFifo.push(byte);
    if (packet.status != raw(data)) urt.txFifo.push(static_cast<u16>(packet.status << 8));
}

TxItem UrtGetTxDataFromFifo(UrtState& urt) {
    if (urt.txFifo.empty()) GetTxDataFromL2(urt);
    if (urt.txFifo.empty()) {
        report_empty(*urt.cram, true);
        return {end_of_data};
    }
    const u16 word = urt.txFifo.pop();
    return {static_cast<TxWindowStatus>(high_byte(word)), low_byte(word)};
}

void pad(UrtState& urt, int nbits, u32 fill) { urt.txOut.push(fill, nbits - urt.txOut.size()); }
bool has_ended(const UrtState& urt) { return urt.txStopWhenDry && urt.txOut.size() == 0; }

// Each of the three framings adds to txOut, or returns false when the transmission has ended.

bool UrtTxAsync(UrtState& urt, int nbits) {
    constexpr int character_bits = 10;
    constexpr u32 stop_bit = 1 << 9;
    const auto [status, byte] = UrtGetTxDataFromFifo(urt);
    switch (status) {
    case data:
        urt.txOut.push(urt.txMode == UrtMode::v8 && byte == 0xFF ? marks : stop_bit | byte << 1, character_bits);
        if (urt.txMode == UrtMode::async_detection) urt.txOut.push(marks, character_bits);  // V.42, 7.2.1
        break;
    case line_break:  // V.14, 7.3
        urt.txOut.push(0, 2 * character_bits + 3);
        urt.txOut.push(marks, 2 * character_bits);
        break;
    case flush: pad(urt, nbits, 0); break;
    case end_of_data:
    case end_of_burst:
        if (has_ended(urt)) return false;
        pad(urt, nbits, marks);
        break;
    default: break;
    }
    return true;
}

bool UrtTxBitSync(UrtState& urt, int nbits) {
    const auto [status, byte] = UrtGetTxDataFromFifo(urt);
    if (status == data) urt.txOut.push(byte, 8);
    if (status == end_of_data) pad(urt, nbits, urt.faxMode && *urt.faxMode ? 0 : marks);
    return true;
}

void send_unstuffed(UrtState& urt, u8 octet) {
    urt.txOut.push(octet, 8);
    urt.txOnesRun = 0;
    urt.txFlagDue = octet != hdlc_flag;
}

void send_stuffed(UrtState& urt, u32 bits, int count) {
    if (urt.txFlagDue) send_unstuffed(urt, hdlc_flag);
    // Without five ones in a row, counting those already sent, nothing is stuffed.
    const u64 line = u64{bits & low_bits(count)} << urt.txOnesRun | low_bits(urt.txOnesRun);
    if (!ones_run_of_five(line)) {
        urt.txOut.push(bits, count);
        urt.txOnesRun = ones_at_end(line, urt.txOnesRun + count);
        return;
    }
    for (; count > 0; --count, bits >>= 1) {
        urt.txOut.push(bits, 1);
        urt.txOnesRun = bits & 1 ? urt.txOnesRun + 1 : 0;
        if (urt.txOnesRun == ones_before_stuffing) {
            urt.txOut.push(0, 1);
            urt.txOnesRun = 0;
        }
    }
}

void close_frame(UrtState& urt) {
    send_unstuffed(urt, hdlc_flag);
    urt.txCrc = FrameCrc::initial;
}

bool UrtTxHDLC(UrtState& urt, int) {
    if (urt.txExtraFlags > 0 && LY2GetDataLength(*urt.cram) != 0) {
        --urt.txExtraFlags;
        send_unstuffed(urt, hdlc_flag);
        return true;
    }
    const auto [status, byte] = UrtGetTxDataFromFifo(urt);
    switch (status) {
    case data:
        urt.txCrc = FrameCrc::add_byte(urt.txCrc, byte);
        send_stuffed(urt, byte, 8);
        break;
    case end_of_frame:
        send_stuffed(urt, ~urt.txCrc, 16);
        close_frame(urt);
        if (urt.txMode == UrtMode::v8bis) {
            send_unstuffed(urt, hdlc_flag);
            urt.txExtraFlags = v8bis_opening_flags;
        }
        break;
    case frame_separator: close_frame(urt); break;
    case end_of_data:
        if (has_ended(urt)) return false;
        send_unstuffed(urt, urt.flagChar);
        break;
    default:  // abort
        urt.txOut.push(marks, 8);
        close_frame(urt);
    }
    return true;
}

bool produce(UrtState& urt, int nbits) {
    switch (urt.txMode) {
    case UrtMode::bit_sync: return UrtTxBitSync(urt, nbits);
    case UrtMode::hdlc:
    case UrtMode::v8bis: return UrtTxHDLC(urt, nbits);
    default: return UrtTxAsync(urt, nbits);
    }
}

}  // namespace

void UrtTxInit(UrtState& urt, CommRam& cram, UrtMode mode) {
    urt.cram = &cram;
    urt.txFifo.clear();
    urt.txMode = mode;
    urt.txOut = {};
    urt.txOnesRun = 0;
    urt.txCrc = FrameCrc::initial;
    urt.txFlagDue = true;
    urt.txExtraFlags = mode == UrtMode::v8bis ? v8bis_opening_flags : 0;
    urt.txStopWhenDry = mode == UrtMode::v8 || mode == UrtMode::v8bis;
    urt.flagChar = hdlc_flag;
}

u16 UrtTxData(UrtState& urt, int nbits) {
    while (urt.txOut.size() < nbits) {
        if (!produce(urt, nbits)) return end_of_transmission;
    }
    return static_cast<u16>(urt.txOut.pop(nbits));
}

void UrtSetV80(UrtState& urt, int transparent, int optionB, int optionC) {
    urt.v80Transparent = transparent != 0;
    urt.v80OptionB = static_cast<u8>(optionB);
    urt.v80OptionC = static_cast<u8>(optionC);
}

void UrtSetV70Chars(UrtState& urt, u8 charA, u8 charB, u8 flag) {
    urt.v70CharA = charA;
    urt.v70CharB = charB;
    urt.flagChar = flag;
}

}  // namespace k41::pump
