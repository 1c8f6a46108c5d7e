// The analog front end as the pump sees it: one block in and one out on each pass, the hook, rates, gains and the
// audio path. Every call leaves its result in the context's status.
#pragma once

#include <array>
#include <span>

#include "modem/afe/driver.h"
#include "modem/afe/interpolator.h"

namespace k41 {

struct PrecDialer;

struct AFEContext {
    static constexpr int max_block = 1024;

    AFEConfigBlock config;
    AFEDriverOps* ops = nullptr;
    PrecDialer* dialer = nullptr;
    AFEStatus status = AFEStatus::ok;

    AFESampling sampling;
    int read_position = 0;
    int write_position = 0;
    std::array<i16, max_block> rx_block{};
    std::array<i16, max_block> tx_block{};

    LinearInterpolator speaker_interpolator;
    std::array<i16, max_block> speaker_block{};
    i32 speaker_mute_count = 0;

    // As last set.
    AFETestMode test_mode = AFETestMode::none;
    u32 speaker_level = 0;
    u32 ring_detect_mode = 0;
    u32 line_monitor = 0;
    u32 caller_id_mode = 0;
    bool off_hook = false;
    i8 rx_gain_trim = 0;  // dB
    i8 tx_gain_trim = 0;
};

// Returns the context, or null when there is no driver.
AFEContext* AFEopen(AFEContext& afe, AFEDriverOps* ops);
void AFEclose(AFEContext& afe);
inline AFEStatus AFEgetStatus(const AFEContext& afe) { return afe.status; }

AFEStatus AFEioctl(AFEContext& afe, AFEIoctlCode code, std::span<u8> argument = {});

// With an argument of exactly the type that the code names.
template <class T>
requires(!std::is_convertible_v<T, std::span<u8>>) AFEStatus
    AFEioctl(AFEContext& afe, AFEIoctlCode code, T&& argument) {
    using Value = std::remove_reference_t<T>;
    std::conditional_t<std::is_const_v<Value>, std::remove_const_t<Value>, Value&> writable = argument;
    return AFEioctl(afe, code, std::span<u8>(bytes_of(writable)));
}

// The block pass. Both return the number of samples moved; the block goes to the driver when it is full.
void AFEcycleInit(AFEContext& afe);
int AFEread_16s(AFEContext& afe, std::span<i16> samples);
int AFEwrite_16s(AFEContext& afe, std::span<const i16> samples);

// Hook and line.
AFEStatus AFEoffHook(AFEContext& afe);
AFEStatus AFEonHook(AFEContext& afe);
void AFEmakePulse(AFEContext& afe);  // opens the loop, unless the precise dialler is at work
void AFEmakeBreak(AFEContext& afe);  // closes it again
AFEStatus AFEgetHandSetStatus(AFEContext& afe, HandsetStatus& status);
i16 AFEgetLoopCurrent(AFEContext& afe);
bool AFEgetRingStatus(AFEContext& afe);
AFEStatus AFEsetCallerId(AFEContext& afe, u32 mode);
AFEStatus AFEsetLineMonitor(AFEContext& afe, u32 on);
AFEStatus AFESetManualCalibration(AFEContext& afe, u32 enabled);
// No caller here for these two: the front end answers them for a tool that tests the line or reads the codec's set-up.
AFEStatus AFEstartTest(AFEContext& afe, AFETestRecord* record);
AFEStatus AFEgetDevConfig(AFEContext& afe, std::span<u8> config);

struct PulseTrain {
    u8 pulses;  // 0 ends pulse dialling
    u8 break_ms;
    u8 make_ms;
};
AFEStatus AFESetPulseDial(AFEContext& afe, PulseTrain train);

// Rates, gains and power.
AFEStatus AFEsetSamplingRate(AFEContext& afe, AFESampling sampling);
// No caller here: the pump sets the rate, and so knows it.
AFEStatus AFEgetSamplingRate(AFEContext& afe, AFESampling& sampling);
i16 AFEgetRxGain(AFEContext& afe);
AFEStatus AFEsetPowerMode(AFEContext& afe, AFEPowerMode mode);
AFEStatus AFEsetSpeakerLevel(AFEContext& afe, u32 level);
void AFEsetRxGainTuning(AFEContext& afe, int db);
void AFEsetTxGainTuning(AFEContext& afe, int db);

// The peak of a sine at `level` dBm, 0 down to -95; any other level gives 0.
i16 AFEgetPeakLevel(AFEContext& afe, int level);

// The audio path.
AFEStatus AFEaudioOpen(AFEContext& afe);
AFEStatus AFEaudioClose(AFEContext& afe);
AFEStatus AFESoftSpeakerStart(AFEContext& afe);
AFEStatus AFESoftSpeakerStop(AFEContext& afe);
AFEStatus AFEaudioStartRender(AFEContext& afe);
AFEStatus AFEaudioStopRender(AFEContext& afe);
AFEStatus AFEaudioStartCapture(AFEContext& afe);
AFEStatus AFEaudioStopCapture(AFEContext& afe);
AFEStatus AFEaudioFullduplexStart(AFEContext& afe);
AFEStatus AFEaudioFullduplexStop(AFEContext& afe);
AFEStatus AFEaudioReadStream(AFEContext& afe, std::span<i16> samples);
AFEStatus AFEaudioWriteStream(AFEContext& afe, std::span<const i16> samples);
// No caller here for these two: this card has no microphone or speaker, whose driver would call back.
AFEStatus AFEaudioSetupCallbackMIC(AFEContext& afe, u32 callback);
AFEStatus AFEaudioSetupCallbackSPK(AFEContext& afe, u32 callback);
AFEStatus AFEaudioSetParams(AFEContext& afe, AFEAudioParameters parameters);
AFEStatus AFEaudioGetCardID(AFEContext& afe, u32& id);

// The block cache.
AFEStatus AFEFlushCasheBuf(AFEContext& afe);
// No caller here: for a diagnostic of the blocks that the cache has lost.
i32 AFEGetLostNumber(AFEContext& afe);
AFEStatus AFESetTxDelay(AFEContext& afe, u8 blocks);
AFEStatus AFESetDSPPriority(AFEContext& afe, u32 priority);

}  // namespace k41
