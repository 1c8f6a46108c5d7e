#include "modem/controller/transport/audio_path.h"

#include <array>

#include "modem/controller/line/caller_id.h"
#include "modem/controller/line/country_list.h"
#include "modem/controller/transport/dsp_memory.h"
#include "modem/controller/transport/relays.h"

namespace k41::controller {
namespace {

constexpr AudioChannel both_channels[] = {AudioChannel::speakerphone, AudioChannel::handset};

struct HardwareState {
    struct Channel {
        bool microphone;
        u8 speaker_mode;
    };

    bool hook;
    bool voice_relay;
    bool caller_id_relay;
    bool handset_relay;
    std::array<Channel, 2> channels;
};

// clang-format off
constexpr HardwareState hardware_table[audio_state_count] = {
    // hook voice cid handset  mic, speaker of each channel
    {0, 0, 0, 0, {{{0, 0}, {0, 0}}}},  //  0
    {1, 0, 0, 0, {{{0, 3}, {0, 0}}}},  //  1
    {0, 1, 0, 1, {{{0, 3}, {0, 0}}}},  //  2
    {0, 1, 0, 1, {{{0, 3}, {0, 0}}}},  //  3
    {1, 1, 0, 0, {{{0, 0}, {0, 0}}}},  //  4
    {1, 1, 0, 0, {{{0, 3}, {0, 0}}}},  //  5
    {0, 1, 0, 0, {{{1, 0}, {0, 0}}}},  //  6
    {0, 1, 0, 0, {{{0, 1}, {0, 0}}}},  //  7
    {0, 0, 0, 1, {{{0, 1}, {0, 0}}}},  //  8
    {1, 1, 0, 1, {{{1, 2}, {0, 0}}}},  //  9
    {0, 0, 1, 0, {{{0, 0}, {0, 0}}}},  // 10
    {0, 0, 1, 0, {{{0, 0}, {0, 0}}}},  // 11
    {1, 1, 0, 0, {{{0, 0}, {0, 0}}}},  // 12
    {1, 1, 0, 0, {{{0, 0}, {1, 1}}}},  // 13
    {1, 1, 0, 0, {{{0, 0}, {0, 0}}}},  // 14
    {1, 1, 0, 1, {{{0, 0}, {1, 1}}}},  // 15
    {1, 1, 0, 1, {{{0, 0}, {0, 0}}}},  // 16
    {1, 1, 0, 0, {{{0, 0}, {0, 0}}}},  // 17
    {1, 1, 0, 0, {{{0, 0}, {1, 1}}}},  // 18
    {1, 1, 0, 1, {{{0, 0}, {1, 1}}}},  // 19
    {1, 1, 0, 1, {{{1, 2}, {1, 1}}}},  // 20
    {1, 1, 0, 0, {{{1, 2}, {1, 1}}}},  // 21
};
// clang-format on

// The speakerphone's call-progress filter, with thresholds that speech does not reach.
constexpr CallProgressToneParams vce_us_cp_table{
    .sections = {{{1638, -3271, 1638, -15575, 31150}, {16383, -6562, 16383, -15013, 28969}}},
    .gain = 255,
    .smoothing = 32512,
    .report = 0x0100,
    .on_threshold = 12288,
    .off_threshold = 8192,
};

AudioState hardware_state = AudioState::idle;
std::array<u8, 2> speaker_modes{};

void set_gain_field(GainField field, u8 value, AudioChannel channel) {
    dp_voice_pgc_init(~(gain_field_mask << raw(field)), (value & gain_field_mask) << raw(field), channel);
}

}  // namespace

void dp_voice_pgc_init(u16 keep, u16 value, AudioChannel channel) {
    send_pkt_to_dsp(Command(DpCommandId::voice_pgc_init).word(keep).word(value).byte(channel));
}

void dp_enable_mic(bool on, AudioChannel channel) { set_gain_field(GainField::microphone, on ? 3 : 0, channel); }
void dp_speaker_level(u8 level, AudioChannel channel) { set_gain_field(GainField::speaker_level, level, channel); }
void dp_receiver_gain(u8 gain, AudioChannel channel) { set_gain_field(GainField::receiver_gain, gain, channel); }

void dp_speaker_mode(u8 mode, AudioChannel channel) {
    speaker_modes[raw(channel)] = mode;
    set_gain_field(GainField::speaker_mode, mode, channel);
}

void dp_mute_speaker(bool mute) {
    for (AudioChannel channel : both_channels)
        set_gain_field(GainField::speaker_mode, mute ? 0 : speaker_modes[raw(channel)], channel);
}

void dp_mute_mic(bool mute) {
    for (AudioChannel channel : both_channels) dp_enable_mic(!mute, channel);
}

void dp_set_hardware_state(AudioState state) {
    constexpr u8 idle_speaker_level = 2, idle_receiver_gain = 3;
    if (raw(state) >= audio_state_count) return;
    const HardwareState& row = hardware_table[raw(state)];
    if (!get_hook_relay()) set_hook_relay(row.hook);  // a change of audio path never ends a call
    set_voice_relay(row.voice_relay);
    set_cid_relay(row.caller_id_relay);
    set_spk_hs_relay(row.handset_relay);
    for (AudioChannel channel : both_channels) {
        dp_enable_mic(row.channels[raw(channel)].microphone, channel);
        dp_speaker_mode(row.channels[raw(channel)].speaker_mode, channel);
        if (state != AudioState::idle) continue;
        dp_speaker_level(idle_speaker_level, channel);
        dp_receiver_gain(idle_receiver_gain, channel);
    }
    hardware_state = state;
}

AudioState dp_get_hardware_state() { return hardware_state; }
void dp_init_audio() { dp_set_hardware_state(AudioState::idle); }

void dp_config_caller_id(CidRelayCommand command) {
    // The message of a waiting call is FSK everywhere.
    CallerIdFormat format = command == CidRelayCommand::on ? wwh.flags.caller_id_format() : CallerIdFormat::fsk;
    if (command != CidRelayCommand::off) caller_id_format = format;
    if (format == CallerIdFormat::fsk && in_japan()) format = CallerIdFormat::ntt;
    send_pkt_to_dsp(Command(DpCommandId::cid_relay, {raw(command), 0, raw(format), 0}));
}

void dp_voice_init_mode(VoiceModeCode mode) { send_pkt_to_dsp(Command(DpCommandId::voice_mode_init).byte(mode)); }

void dp_voice_config(VoiceRate rate, VoiceCodecType codec, VoiceDirection direction) {
    send_pkt_to_dsp(Command(DpCommandId::voice_task_config).byte(rate).byte(codec).byte(direction));
}

void dp_voice_silence_sens(u8 sensitivity, u8 interval_100ms) {
    send_pkt_to_dsp(Command(DpCommandId::voice_set_params, {sensitivity, interval_100ms}));
}

void dp_voice_set_audio_level(u8 gain) { send_pkt_to_dsp(Command(DpCommandId::voice_audio_level).byte(gain)); }
void dp_return_to_idle() { send_pkt_to_dsp(Command(DpCommandId::voice_to_data_mode)); }

void dp_enable_speakerphone() {
    constexpr u16 handset_gain_word = 0x1E0C;
    constexpr u16 on_level = 43, off_level = 47;  // dB below 0 dBm
    dp_voice_pgc_init(0, speakerphone_gain_word, AudioChannel::speakerphone);
    dp_voice_pgc_init(0, handset_gain_word, AudioChannel::handset);
    write_tone_filter(0, vce_us_cp_table);
    write_tone_levels(0, on_level, off_level);
}

void dp_spkphn_volumes(u8 microphone_code, u8 speaker_code) {
    WriteDspMem(DspMem::speakerphone_volume, {static_cast<u16>(microphone_code << 12 | speaker_code << 8)});
}

}  // namespace k41::controller
