// The voice pump. It modulates nothing: it moves audio between the line (8000 Hz, 80 samples to the block), the
// controller's data windows and the host's microphone and speaker, and watches the line meanwhile.
#pragma once

#include <array>
#include <span>

#include "modem/common/ring.h"
#include "modem/cram/voice.h"
#include "modem/datapump/dsp/resampler.h"
#include "modem/datapump/lowspeed/tones/front_end.h"
#include "modem/datapump/shell/sequencer.h"
#include "modem/datapump/voice/audio_device.h"
#include "modem/datapump/voice/codecs.h"
#include "modem/datapump/voice/line_watch.h"
#include "modem/datapump/voice/speakerphone/echo_control.h"
#include "modem/datapump/voice/work_memory.h"

namespace k41::pump {

// Converts 10 ms at a time, or copies when it has no pair of rates.
class VoiceResampler {
public:
    void configure(u8* fir_memory, RatePair pair);
    void convert(std::span<const i16> in, std::span<i16> out);

private:
    ResamplerState state_;
    bool copies_ = true;
    int phase_ = 0;
};

// The level word in DSP memory. Bits 12-15 are the volume code that sets the microphone's limiter and the speaker's
// step; bits 8-11 that of the speakerphone's downstream gain.
constexpr int volume_code(u16 level_word) { return level_word >> 12; }
inline constexpr u16 volume_code_bits = 0xF000;

struct VoicePumpState {
    static constexpr int longest_host_block = 110;  // samples
    static constexpr int longest_coded_block = 2 * longest_host_block;

    VoiceModeCode mode{};
    VoiceDirection direction{};  // as configured
    VoiceDirection row{};        // as running
    bool pending = false;        // configured, and waiting for the line to be taken

    VoiceCodec codec;
    VoiceCodecState encoder, decoder;
    std::size_t host_block = 0;  // samples
    VoiceResampler record_resampler, play_resampler, detection_resampler;
    VoiceResampler capture_resampler, render_resampler;  // from and to 48,000 Hz

    Ring<u8, longest_coded_block + 32> play_codes;
    bool play_starved = false;
    bool dialling = false;  // the dialler has the line

    VoiceBlock line_in{}, line_out{}, microphone{}, speaker{};
    bool captured = true;  // this block's microphone samples, or silence with the microphone off
    std::array<i32, legacy_block> detection_block{};

    VoiceLineWatch watch;
    VoiceAudioDevice audio;
    VoiceEchoControl echo;

    // DSP memory.
    u16 level_word = 0;  // volume codes, above
    u16 spare_word = 0;
};

void Voice_DataPump(L1Context& ctx);
void VoiceConfig(L1Context& ctx, VoiceRate rate, VoiceCodecType codec, VoiceDirection direction);
void VoiceConfigDelayed(L1Context& ctx);  // installs the pump as configured
void VoiceInit(VoicePumpState& voice);    // at each change of mode
void VoiceSetSeqs(L1Context& ctx, VoiceDirection row);
void VoiceReset(L1Context& ctx);  // on leaving voice mode

// The entries of a host that runs its sound device at 48,000 Hz: 10 ms from the microphone, 10 ms for the speaker.
// Only the tests call them here: this card has no sound device.
void RunAEC_Mic_Resampler(L1Context& ctx, std::span<const i16, 6 * voice_block> captured, VoiceBlock& block);
void RunAEC_Spk_Resampler(L1Context& ctx, const VoiceBlock& block, std::span<i16, 6 * voice_block> rendered);

// Command handlers.
void ModemVceModeInit(L1Context& ctx);
void ModemVceSetParams(L1Context& ctx);
void ModemVceTaskConfig(L1Context& ctx);
void ModemVceSetAudioLevel(L1Context& ctx);
void ModemVcePgcInit(L1Context& ctx);
void ModemSpPhoneEnable(L1Context& ctx);

}  // namespace k41::pump
