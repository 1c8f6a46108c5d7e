// The data pump's whole state. It starts as zeros; L1config makes it usable.
#pragma once

#include <array>

#include "modem/afe/afe.h"
#include "modem/common/duration.h"
#include "modem/common/types.h"
#include "modem/cram/comm_ram.h"
#include "modem/datapump/fax/fax_modem.h"
#include "modem/datapump/lowspeed/fsk/caller_id.h"
#include "modem/datapump/lowspeed/fsk/fsk.h"
#include "modem/datapump/lowspeed/line/call_progress.h"
#include "modem/datapump/lowspeed/line/dialler.h"
#include "modem/datapump/lowspeed/startup/startup.h"
#include "modem/datapump/lowspeed/tones/ansam.h"
#include "modem/datapump/lowspeed/tones/detectors.h"
#include "modem/datapump/lowspeed/tones/front_end.h"
#include "modem/datapump/lowspeed/tones/generator.h"
#include "modem/datapump/lowspeed/tones/v8bis_tones.h"
#include "modem/datapump/lowspeed/v22/v22.h"
#include "modem/datapump/lowspeed/v32/v32.h"
#include "modem/datapump/pcm/call_waiting.h"
#include "modem/datapump/pcm/modem.h"
#include "modem/datapump/shell/connection.h"
#include "modem/datapump/shell/framer.h"
#include "modem/datapump/shell/line_in_use.h"
#include "modem/datapump/shell/sequencer.h"
#include "modem/datapump/shell/status.h"
#include "modem/datapump/shell/work_memory.h"
#include "modem/datapump/v34/v34.h"
#include "modem/datapump/voice/voice.h"

namespace k41::pump {

using PumpFunction = void (*)(L1Context&);

// A time in samples, and in blocks, of the legacy pump.
constexpr i32 samples(Duration time) { return time.at(legacy_rate); }
constexpr i32 blocks(Duration time) { return samples(time) / legacy_block; }

// The legacy pump's samples and sequencers.
struct L1Block {
    std::array<i16, legacy_block> rx{};
    std::array<i16, legacy_block> tx{};
    SeqState txSeq;
    SeqState rxSeq;
    bool humFilterOn = false;
};

struct HookWatch {
    bool on_hook = false;
    i16 loopCurrent = 0;  // mA
    int overCurrentCount = 0;
    int tripHoldCount = 0;  // blocks for which an over-current still keeps the line on hook
};

// Settings from the key store.
struct PumpProfile {
    static constexpr u32 card_speaker = 0x01, host_speaker = 0x02;
    static constexpr u32 keep_buffering = 1 << 24, dynamic_buffering = 1 << 25;
    static constexpr u32 over_current_trip = 0x01;

    u32 audio = 0;
    u32 line = 0;
};

struct L1Context {
    CommRam* cram = nullptr;
    AFEContext* afe = nullptr;
    PumpFunction modemTasks = nullptr;
    PumpFunction blockPump = nullptr;
    PumpFunction l1Main = nullptr;
    AFEConfigBlock afeConfig;
    PumpProfile profile;
    WorkMemory workMem;
    bool workMemReady = false;
    PumpPowerMode powerMode{};

    DpReplyBuffer reply;
    ConnectParams connect;
    ConnectParams connectHistory;  // the last call's
    FaxParams faxParams;
    std::array<u8, 16> scratch{};  // behind DSP addresses that store nothing
    std::array<u16, 2> spareWords{};

    L1Block l1Block;
    HookWatch hook;
    HumFilterState humFilterState;
    LiudState liud;
    UrtState urt;
    bool rts = false;
    bool txEnding = false;  // a half-duplex transmitter is sending data, and has a tail to send when RTS drops
    bool callerIdOn = false;
    u8 cwCidOptions = 0;  // line_watch
    bool voiceActive = false;

    // Line signals and start-up.
    P1FrontEnd front;
    ToneDetectors tones;
    ToneGenerator toneTx;
    AnsamRecord ansam;
    V8bisToneState v8bisTones;
    DialState dial;
    CallProgressState callProgress;
    CallerIdState callerId;
    StartupState startup;

    // Modulations.
    FskData fskData;
    V34Modem v34{};
    V9xPcmModem pcm{};
    CwDetState cwDet;
    V22Modem v22;
    V32Modem v32;
    FaxModem fax;
    VoicePumpState voice;
};

}  // namespace k41::pump
