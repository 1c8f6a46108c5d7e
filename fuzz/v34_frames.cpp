// A V.34 far end whose INFO, MP and MCC frames have good checks and any contents.
#include "fuzz/support/fuzzer.h"
#include "modem/common/crc.h"
#include "modem/datapump/v34/rx/handlers.h"
#include "tests/support/v34_pair.h"

using namespace k41;
using namespace k41::pump;
using namespace test;

namespace {

// Flips information bits of a frame that is about to be sent. The CRC is linear, so the same flips' own CRC mends it.
void spoil(ChannelBitBuffer& frame, fuzz::Input& input) {
    constexpr int preamble = info_preamble_bits, check = 16, fill = info_fill_bits;
    const int information_end = frame.size() - check - fill;
    ChannelBitBuffer spoilt{};
    u16 difference = 0;
    u8 flips = 0;
    for (int i = 0; i < frame.size(); ++i) {
        unsigned flip = 0;
        if (i >= preamble && i < information_end) {
            if ((i - preamble) % 8 == 0) flips = input.byte();
            flip = flips >> (i - preamble) % 8 & 1;
            difference = FrameCrc::add_bit(difference, flip);
        } else if (i >= information_end && i < information_end + check) {
            flip = difference >> (i - information_end) & 1;
        }
        spoilt.put(frame.peek(i, 1) ^ flip, 1);
    }
    frame = spoilt;
}

MpFrame mp_from(fuzz::Input& input) {
    const u8 flags = input.byte(), rates = input.byte();
    MpFrame mp{};
    mp.has_precoder = flags & 0x01;
    mp.aux_channel = flags & 0x02;
    mp.nonlinear = flags & 0x04;
    mp.expanded = flags & 0x08;
    mp.asymmetric = flags & 0x10;
    mp.trellis = static_cast<MpTrellis>(flags >> 6);
    mp.maxRateIndexAnswer = rates & 0x0F;
    mp.maxRateIndexCall = rates >> 4;
    mp.rate_mask = input.word() & 0x7FFF;
    mp.extension = input.word();
    for (u8& byte : bytes_of(mp.precoder)) byte = input.byte();
    return mp;
}

}  // namespace

FUZZ(input) {
    constexpr u8 hostile_caller = 1, hostile_mp = 2, hostile_mcc = 4;
    const u8 choices = input.byte();
    V34Pair pair;
    PumpEnd& hostile = choices & hostile_caller ? pair.a : pair.b;
    PumpEnd& victim = choices & hostile_caller ? pair.b : pair.a;

    MpFrame mp = choices & hostile_mp ? mp_from(input) : MpFrame{};
    u64 mcc = 0;
    if (choices & hostile_mcc) {
        const u8 type = input.byte(), rates = input.byte();
        mcc = V34MCCTxExpandFrame(
            {MccType{static_cast<u8>(type % 64)}, static_cast<u8>(rates & 0x0F), static_cast<u8>(rates >> 4)});
    }

    int bits_left = 0;
    hostile.watch("hostile", [&](L1Context& ctx) {
        ChannelBitBuffer& frame = ctx.v34.ph2.tx.frame;
        if (std::exchange(bits_left, frame.size()) < frame.size()) spoil(frame, input);
        mp.acknowledge = ctx.v34.tx.mp.acknowledge;
        if (choices & hostile_mp) ctx.v34.tx.mp = mp;
        return "";
    });

    // The call may well fail. If it comes up, data flows through whatever has been agreed.
    pair.a.connect(v34_setting, true);
    pair.b.connect(v34_setting, false);
    if (!pair.wait_until([&] { return victim.pump.status() == PumpStatus::connected; }, 14_s)) return;
    victim.send(random_bytes(1000));
    if (mcc) V34MCCRxAnalizeFrame(v34_of(victim).rx, mcc);
    pair.wait(2_s);
}
