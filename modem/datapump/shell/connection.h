// What the controller has asked of the current call.
#pragma once

#include "modem/common/types.h"
#include "modem/cram/packets.h"

namespace k41::pump {

enum class CallingTone : u8 { none, v25, ci };

// Bits of controlFlags: settings that the controller has written itself, and the defaults must leave alone.
namespace control_flag {
constexpr u32 capabilities = 0x01;
constexpr u32 strap2 = 0x02;
constexpr u32 strap0 = 0x04;
constexpr u32 strap3 = 0x08;
constexpr u32 trellis = 0x10;
constexpr u32 shaping = 0x20;
constexpr u32 nonlinear = 0x40;
}  // namespace control_flag

// Cleared by the full start-up, which first keeps a copy for the controller to read: no pointers here.
struct ConnectParams {
    RateCode maxRate{};  // requested; the modulations leave the negotiated rate here
    u8 rateOption = 0;
    Modulation modulation{};
    u8 v34Option = 0;
    CallingTone lineOption{};
    bool originate = false;
    StartupKind startup{};
    bool faxMode = false;
    bool v8bis = false;
    u8 v8Done = 0;  // non-zero once the controller has CM or JM
    bool option3b = false;
    bool option3c = false;
    bool v34Fallback = false;  // a V.90 or V.92 call that goes on as V.34
    bool v92Resume = false;
    u16 connectFlags = 0;  // connect_flag
    u32 controlFlags = 0;  // control_flag

    u16 rateMask = 0;  // bit k: 2400 (k + 1) bit/s
    u16 v90RateWord = 0;
    u32 v90RateMask = 0;

    // For this end's V.34 MP frames.
    i16 maxRateIndexCall = 0;
    i16 maxRateIndexAnswer = 0;
    i16 v34ExtFlag = 0;
    i16 v34OptionA = 0;
    i16 v34OptionB = 0;

    i16 txLevel = 0;  // dBm
    i16 rxLevel = 0;
    i16 rxLevelReport = 0;
    u16 levelOffset = 0;
    i16 rxGain = 0;  // dB, of the codec
    bool txLevelOption = false;
    bool retrainRequested = false;
    u16 profileBytes = 0;

    u32 callRxOctets = 0;
    u32 callRxBytes = 0;
};

constexpr bool is_v34(Modulation modulation) {
    return modulation == Modulation::v34_symmetric || modulation == Modulation::v34;
}
constexpr bool runs_v34(const ConnectParams& connect) { return is_v34(connect.modulation) || connect.v34Fallback; }

struct FaxParams {
    RateCode faxRate{};
    FaxModulation faxModulation{};
    bool faxReceive = false;
    // The controller's training flag. Nothing here reads it: each modulation's table already fixes its training.
    bool faxTraining = false;
    bool v21Armed = false;  // the V.21 receiver listens beside the high-speed one
    bool v21Heard = false;
    // CheckZeroFill's counter. ModemFaxConfigure leaves it at 0 (see there); it stays for a mode that would arm it.
    i16 rateChangeHold = 0;
};

}  // namespace k41::pump
