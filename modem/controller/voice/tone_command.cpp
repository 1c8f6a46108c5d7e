// +VTS: a list of keys, tone pairs, silences and flashes, each sent before the next is looked at.
#include <optional>
#include <utility>

#include "modem/controller/commands/handlers.h"
#include "modem/controller/transport/audio_path.h"
#include "modem/controller/voice/commands.h"
#include "modem/controller/voice/controller.h"
#include "modem/controller/voice/requests.h"
#include "modem/controller/voice/settings.h"
#include "modem/controller/voice/state.h"

namespace k41::controller {
namespace {

// The key of an empty element: the tone generator has none such, and plays nothing.
constexpr char no_key = 0;

// With neither a key nor a frequency, a silence.
struct Element {
    std::optional<char> key;
    std::array<u16, 2> hz{};
    u16 duration = voice_parameters.tone_duration;  // 10 ms
};

// Takes the words of one element from the front of the list.
Element take_element(std::span<const u16>& words) {
    const auto take = [&] { return words.empty() ? u16{} : std::exchange(words, words.subspan(1)).front(); };
    Element element;
    while (!words.empty()) {
        switch (static_cast<ToneTag>(take())) {
        case ToneTag::group_dtmf: element.key = take(); break;
        case ToneTag::first_frequency: element.hz[0] = take(); break;
        case ToneTag::second_frequency: element.hz[1] = take(); break;
        case ToneTag::dtmf: element.key = take(); return element;
        case ToneTag::empty_element: element.key = no_key; return element;
        case ToneTag::group_dtmf_duration: element.key = element.key.value_or('*'); [[fallthrough]];
        case ToneTag::duration: element.duration = take(); return element;
        default: return element;
        }
    }
    return element;
}

bool send(const Element& element) {
    const auto playable = [](u16 hz) { return hz == 0 || between<200, 3000>(hz); };
    if (!between<5, 500>(element.duration) || !std::ranges::all_of(element.hz, playable)) return false;
    const Duration time = element.duration / 10 * 100_ms;  // in whole tenths of a second
    if (element.key == '!')
        vce_hook_flash();
    else if (element.key)
        dp_vce_send_dtmf_tone(*element.key, time);
    else
        dp_vce_send_tone(element.hz[0], element.hz[1], time);
    return true;
}

// Tones would upset the speakerphone's filters, so they are sent in plain full duplex.
void suspend_speakerphone() {
    constexpr u16 kept_fields = 0x033F, both_ways = 0x3800;
    dp_return_to_idle();
    start_voice_pump();
    dp_voice_init_mode(VoiceModeCode::telephone_emulation);
    dp_voice_pgc_init(kept_fields, both_ways, AudioChannel::speakerphone);
}

}  // namespace

void plus_VTS_exec(const AtParameter& parameter) {
    const bool speakerphone = vce.hands_free == HandsFree::speakerphone && vce.hands_free_running;
    if (speakerphone) suspend_speakerphone();
    for (std::span<const u16> words = parameter.tones; !words.empty();)
        if (!at_require(send(take_element(words)))) break;
    if (speakerphone) dp_vce_speakerphone(true);
}

}  // namespace k41::controller
