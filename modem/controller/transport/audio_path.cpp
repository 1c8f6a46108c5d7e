#include "modem/controller/transport/audio_path.h"

#include <array>

#include "modem/controller/line/caller_id.h"
#include "modem/controller/transport/command.h"
#include "modem/controller/transport/relays.h"
#include "modem/kernel/country_list.h"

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

// The two-bit fields of a gain word, by their position.
enum class GainField { microphone = 2, receiver_gain = 8, speaker_level = 10, speaker_mode = 12 };

AudioState hardware_state = AudioState::idle;
std::array<u8, 2> speaker_modes{};

void set_gain_field(GainField field, u8 value, AudioChannel channel) {
    constexpr u16 field_mask = 3;
    dp_voice_pgc_init(~(field_mask << raw(field)), (value & field_mask) << raw(field), channel);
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
    if (format == CallerIdFormat::fsk && CurrentCountry.id == calling_code_japan) format = CallerIdFormat::ntt;
    send_pkt_to_dsp(Command(DpCommandId::cid_relay, {raw(command), 0, raw(format), 0}));
}

void dp_voice_config(u8 rate_code, u8 codec, u8 direction) {
    send_pkt_to_dsp(Command(DpCommandId::voice_task_config, {rate_code, codec, direction, 0}));
}

}  // namespace k41::controller
