/*
 * Carries the pump's requests to the driver and its samples in blocks. Requests go through
 * AFEioctl, which picks a driver entry by the code's high byte, keeps the status and then updates
 * the front end's own copy of the settings. In each pass AFEcycleInit rewinds both positions; the
 * first read then fetches a whole block from the driver, and the write that fills the block hands
 * it over. The read that completes a block also feeds the loudspeaker. AFEopen has to come first,
 * because the other calls use its driver table without a check.
 */
#include "modem/afe/afe.h"

#include <algorithm>

#include "modem/afe/pulse_dialler.h"
#include "modem/common/const_math.h"

namespace k41 {
namespace {

using Code = AFEIoctlCode;

constexpr int speaker_rate = 8000;
// Added to the driver's own mute time by starting the count below zero.
constexpr int extra_mute_blocks = 5;
constexpr int largest_trim = 30;

// Indexed by the level in dB below 0 dBm, which itself lies beyond full scale.
constexpr auto peak_levels = [] {
    std::array<i16, 96> peaks{};
    // Level -1 gives 31990 and level -21 a tenth of it, 3199. The cast cuts off the fraction, so
    // the tiny addend keeps an exact value such as 3199 from becoming 3198 through rounding error.
    for (int n = 1; n < 96; ++n) peaks[n] = static_cast<i16>(31990 * cmath::from_db(1 - n) + 1e-9);
    // The formula would give about 35900 here, more than an i16 holds.
    peaks[0] = 32767;
    // For these three levels the formula falls just short of a whole number and would come out one
    // lower, for example 25410.6 cut to 25410.
    peaks[3] = 25411;
    peaks[7] = 16033;
    peaks[15] = 6383;
    return peaks;
}();

// A code's high byte.
enum class Slot : u32 { ioctl = 0, audio = 1, general = 2 };

// The high byte selects the entry, so 0x0103 goes to AudioControl. An unknown high byte gives
// null, which AFEioctl takes as no driver call.
AFEControl slot_for(const AFEDriverOps& ops, Code code) {
    switch (static_cast<Slot>(raw(code) >> 8)) {
    case Slot::ioctl: return ops.Ioctl;
    case Slot::audio: return ops.AudioControl;
    case Slot::general: return ops.GeneralControl;
    default: return nullptr;
    }
}

// Copies only an argument of exactly the right size; with any other the old value stays.
template <class T>
void keep(T& copy, std::span<const u8> argument) {
    if (argument.size() == sizeof(T)) std::ranges::copy(argument, bytes_of(copy).begin());
}

// The front end's own share of a request.
void follow(AFEContext& afe, Code code, std::span<const u8> argument) {
    // Runs after the driver, so for get_config the argument already holds the driver's answer. The
    // driver's status isn't looked at: a refused setting is still noted here.
    switch (code) {
    case Code::off_hook:
        afe.off_hook = true;
        // With 20 mute blocks from the driver, the count runs from -5 to 20 and 25 blocks stay
        // silent.
        afe.speaker_mute_count = -extra_mute_blocks;
        break;
    case Code::on_hook: afe.off_hook = false; break;
    case Code::set_sampling:
        keep(afe.sampling, argument);
        // The sample buffers hold max_block samples, and the block pass takes its spans from this
        // field.
        afe.sampling.block = std::min<u16>(afe.sampling.block, AFEContext::max_block);
        // The interpolator depends on the line rate and has to be set up again whenever that may
        // have changed.
        ownLinearInterpolatorInit_16s(afe.speaker_interpolator, afe.sampling.rate, speaker_rate);
        break;
    case Code::speaker_level: keep(afe.speaker_level, argument); break;
    case Code::test_mode: keep(afe.test_mode, argument); break;
    case Code::ring_detect_mode: keep(afe.ring_detect_mode, argument); break;
    case Code::get_config: keep(afe.config, argument); break;
    case Code::audio_parameters: {
        AFEAudioParameters parameters{};
        keep(parameters, argument);
        // The render volume and the speaker level share one field, so a 0 set by either way
        // silences the line monitor.
        if (parameters.item == AFEAudioParameters::Item::render_volume) afe.speaker_level = parameters.volume;
        break;
    }
    default: break;
    }
}

template <class T>
T query(AFEContext& afe, Code code) {
    // Starts at zero, which is what the caller gets if the driver writes nothing.
    T value{};
    AFEioctl(afe, code, value);
    return value;
}

std::span<u8> sample_bytes(std::span<const i16> samples) {
    // One argument type serves both directions, so const is cast away; the driver must not write
    // to samples passed for write_stream.
    return {reinterpret_cast<u8*>(const_cast<i16*>(samples.data())), samples.size_bytes()};
}

// Feeds the line to the loudspeaker, but not the clicks of the calibration that follows going off hook.
void AudioCallProgress(AFEContext& afe) {
    // This request overwrites the status, which is why AFEread_16s sets its own afterwards. A
    // block skipped here doesn't count towards the mute time.
    if (AFEioctl(afe, Code::audio_busy) != AFEStatus::ok || afe.speaker_level == 0) return;
    const auto mute_blocks = static_cast<i32>(afe.config.speaker_mute_blocks);
    // 80 samples, or 10 ms of silence, unless the interpolator says how many it made.
    int count = speaker_rate / 100;
    if (afe.speaker_mute_count >= mute_blocks && afe.off_hook) {
        const auto block = std::span(afe.rx_block).first(afe.sampling.block);
        count = ownLinearInterpolator_16s(afe.speaker_interpolator, block, afe.speaker_block);
    } else {
        std::fill_n(afe.speaker_block.begin(), count, 0);
        // Stops at the limit, so a long wait on hook can't overflow the count; going off hook
        // starts it again.
        afe.speaker_mute_count = std::min(afe.speaker_mute_count + 1, mute_blocks);
    }
    AFEaudioWriteStream(afe, std::span(afe.speaker_block).first(count));
}

// Returns the 0 samples that the block calls report on failure.
int fail(AFEContext& afe, AFEStatus status) {
    afe.status = status;
    return 0;
}

// A trim out of range is dropped, not limited: 30 stays 30, but 31 gives 0.
i8 checked_trim(int db) { return static_cast<i8>(db < -largest_trim || db > largest_trim ? 0 : db); }

}  // namespace

AFEContext* AFEopen(AFEContext& afe, AFEDriverOps* ops) {
    // Wipes the context even when there is no driver, so nothing of an earlier session is left in
    // it.
    afe = {};
    if (!ops) return nullptr;
    // Must be set before the requests below, which go through it.
    afe.ops = ops;
    AFESetManualCalibration(afe, true);
    AFEioctl(afe, Code::get_config, afe.config);
    ownLinearInterpolatorInit_16s(afe.speaker_interpolator, afe.sampling.rate, speaker_rate);
    return &afe;
}

void AFEclose(AFEContext& afe) { afe.status = AFEStatus::ok; }

AFEStatus AFEioctl(AFEContext& afe, Code code, std::span<u8> argument) {
    // Without an entry for the code the status stays as it was, and the front end still does its
    // share.
    if (const AFEControl slot = slot_for(*afe.ops, code)) afe.status = slot(*afe.ops->card, code, argument);
    follow(afe, code, argument);
    return afe.status;
}

// ---- The block pass

void AFEcycleInit(AFEContext& afe) { afe.read_position = afe.write_position = 0; }

int AFEread_16s(AFEContext& afe, std::span<i16> samples) {
    const auto block = std::span(afe.rx_block).first(afe.sampling.block);
    if (samples.size() > block.size()) return fail(afe, AFEStatus::bad_read_size);
    // Only the first read of a pass reaches the driver. After a failure the position is still 0,
    // so the next read tries again.
    if (afe.read_position == 0 && !afe.ops->Read(*afe.ops->card, block)) return fail(afe, AFEStatus::transfer_failed);

    const int wanted = static_cast<int>(samples.size());
    const int left = std::max(0, afe.sampling.block - afe.read_position);
    const int count = std::min(wanted, left);
    // After a full block of 1024 the position is 1024, one past the array. The remainder keeps the
    // index inside, and the count is 0 then.
    std::copy_n(&afe.rx_block[afe.read_position % AFEContext::max_block], count, samples.begin());
    afe.read_position += count;
    // With a block of 48 read as 24 and 24, this happens on the second read, when the whole block
    // is there for the loudspeaker.
    if (wanted == left) AudioCallProgress(afe);
    afe.status = AFEStatus::ok;
    return count;
}

int AFEwrite_16s(AFEContext& afe, std::span<const i16> samples) {
    const int room = afe.sampling.block - afe.write_position;
    if (room <= 0) return 0;
    // Takes only what fits. With a block of 48, writes of 30 and 30 move 30 and 18, and the second
    // one sends the block.
    const int count = std::min(static_cast<int>(samples.size()), room);
    std::copy_n(samples.begin(), count, &afe.tx_block[afe.write_position]);
    afe.write_position += count;
    // The position has already moved, so after a failed transfer further writes return 0 until
    // AFEcycleInit.
    if (count == room && !afe.ops->Write(*afe.ops->card, std::span(afe.tx_block).first(afe.sampling.block))) {
        return fail(afe, AFEStatus::transfer_failed);
    }
    afe.status = AFEStatus::ok;
    return count;
}

// ---- Hook and line

AFEStatus AFEoffHook(AFEContext& afe) { return AFEioctl(afe, Code::off_hook); }
AFEStatus AFEonHook(AFEContext& afe) { return AFEioctl(afe, Code::on_hook); }

void AFEmakePulse(AFEContext& afe) {
    if (!afe.dialer) AFEonHook(afe);
}

void AFEmakeBreak(AFEContext& afe) {
    if (afe.dialer) return;
    AFEoffHook(afe);
    // Has to follow AFEoffHook, which sets the count back to its start and would mute every pulse.
    afe.speaker_mute_count = static_cast<i32>(afe.config.speaker_mute_blocks);  // let the dialling be heard
}

AFEStatus AFEgetHandSetStatus(AFEContext& afe, HandsetStatus& status) {
    return AFEioctl(afe, Code::handset_status, status);
}
i16 AFEgetLoopCurrent(AFEContext& afe) { return query<i16>(afe, Code::loop_current); }
bool AFEgetRingStatus(AFEContext& afe) {
    // A failed query counts as ringing too. The status is the one that the query on the left has
    // just set.
    return query<i16>(afe, Code::ring_status) != 0 || afe.status != AFEStatus::ok;
}
AFEStatus AFEsetCallerId(AFEContext& afe, u32 mode) {
    // The mode is stored before the driver is asked, whatever it answers.
    return AFEioctl(afe, Code::caller_id, afe.caller_id_mode = mode);
}
AFEStatus AFEsetLineMonitor(AFEContext& afe, u32 on) {
    return AFEioctl(afe, Code::line_monitor, afe.line_monitor = on);
}
AFEStatus AFESetManualCalibration(AFEContext& afe, u32 enabled) {
    return AFEioctl(afe, Code::manual_calibration, enabled);
}

AFEStatus AFEstartTest(AFEContext& afe, AFETestRecord* record) {
    return record ? AFEioctl(afe, Code::start_test, *record) : afe.status = AFEStatus::bad_argument;
}

AFEStatus AFEgetDevConfig(AFEContext& afe, std::span<u8> config) {
    return config.empty() ? afe.status = AFEStatus::bad_argument : AFEioctl(afe, Code::device_config, config);
}

AFEStatus AFESetPulseDial(AFEContext& afe, PulseTrain train) {
    if (train.pulses == 0) {
        DeletePrecDialer(afe.dialer);
        // With no dialler, AFEmakePulse and AFEmakeBreak work the hook again; while there is one
        // they leave it alone.
        afe.dialer = nullptr;
        return AFEStatus::ok;
    }
    // A later train reuses the dialler and only sets it up anew.
    if (!afe.dialer) afe.dialer = CreatePrecDialer(afe);
    if (!afe.dialer) return AFEStatus::transfer_failed;
    SetupPrecDialer(*afe.dialer, train.pulses, train.break_ms, train.make_ms);
    return AFEStatus::ok;
}

// ---- Rates, gains and power

AFEStatus AFEsetSamplingRate(AFEContext& afe, AFESampling sampling) {
    return AFEioctl(afe, Code::set_sampling, sampling);
}
AFEStatus AFEgetSamplingRate(AFEContext& afe, AFESampling& sampling) {
    return AFEioctl(afe, Code::get_sampling, sampling);
}
i16 AFEgetRxGain(AFEContext& afe) { return query<i16>(afe, Code::get_rx_gain); }
AFEStatus AFEsetPowerMode(AFEContext& afe, AFEPowerMode mode) { return AFEioctl(afe, Code::power_mode, mode); }
AFEStatus AFEsetSpeakerLevel(AFEContext& afe, u32 level) { return AFEioctl(afe, Code::speaker_level, level); }
void AFEsetRxGainTuning(AFEContext& afe, int db) { afe.rx_gain_trim = checked_trim(db); }
void AFEsetTxGainTuning(AFEContext& afe, int db) { afe.tx_gain_trim = checked_trim(db); }

i16 AFEgetPeakLevel(AFEContext& afe, int level) {
    // Accepts 0 down to -95, so the negated level is a valid index.
    const bool listed = level <= 0 && level > -static_cast<int>(peak_levels.size());
    afe.status = listed ? AFEStatus::ok : AFEStatus::bad_argument;
    return listed ? peak_levels[-level] : 0;
}

// ---- The audio path

AFEStatus AFEaudioOpen(AFEContext& afe) { return AFEioctl(afe, Code::audio_open); }
AFEStatus AFEaudioClose(AFEContext& afe) { return AFEioctl(afe, Code::audio_close); }
AFEStatus AFESoftSpeakerStart(AFEContext& afe) { return AFEioctl(afe, Code::soft_speaker_start); }
AFEStatus AFESoftSpeakerStop(AFEContext& afe) { return AFEioctl(afe, Code::soft_speaker_stop); }
AFEStatus AFEaudioStartRender(AFEContext& afe) { return AFEioctl(afe, Code::render_start); }
AFEStatus AFEaudioStopRender(AFEContext& afe) { return AFEioctl(afe, Code::render_stop); }
AFEStatus AFEaudioStartCapture(AFEContext& afe) { return AFEioctl(afe, Code::capture_start); }
AFEStatus AFEaudioStopCapture(AFEContext& afe) { return AFEioctl(afe, Code::capture_stop); }
AFEStatus AFEaudioFullduplexStart(AFEContext& afe) { return AFEioctl(afe, Code::full_duplex_start); }
AFEStatus AFEaudioFullduplexStop(AFEContext& afe) { return AFEioctl(afe, Code::full_duplex_stop); }
AFEStatus AFEaudioReadStream(AFEContext& afe, std::span<i16> samples) {
    return AFEioctl(afe, Code::read_stream, sample_bytes(samples));
}
AFEStatus AFEaudioWriteStream(AFEContext& afe, std::span<const i16> samples) {
    return AFEioctl(afe, Code::write_stream, sample_bytes(samples));
}
AFEStatus AFEaudioSetupCallbackMIC(AFEContext& afe, u32 callback) {
    return AFEioctl(afe, Code::microphone_callback, callback);
}
AFEStatus AFEaudioSetupCallbackSPK(AFEContext& afe, u32 callback) {
    return AFEioctl(afe, Code::speaker_callback, callback);
}
AFEStatus AFEaudioSetParams(AFEContext& afe, AFEAudioParameters parameters) {
    return AFEioctl(afe, Code::audio_parameters, parameters);
}
AFEStatus AFEaudioGetCardID(AFEContext& afe, u32& id) { return AFEioctl(afe, Code::audio_card_id, id); }

// ---- The block cache

AFEStatus AFEFlushCasheBuf(AFEContext& afe) { return AFEioctl(afe, Code::end_of_block, u32{afe.sampling.block * 2U}); }
i32 AFEGetLostNumber(AFEContext& afe) { return query<i32>(afe, Code::frame_balance); }
AFEStatus AFESetTxDelay(AFEContext& afe, u8 blocks) { return AFEioctl(afe, Code::tx_delay, blocks); }
AFEStatus AFESetDSPPriority(AFEContext& afe, u32 priority) { return AFEioctl(afe, Code::dsp_priority, priority); }

}  // namespace k41
