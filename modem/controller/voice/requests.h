// What the voice controller asks of the pump and of the line services.
#pragma once

#include "modem/common/duration.h"
#include "modem/cram/voice.h"

namespace k41::controller {

// Configures the voice pump for the current path, method and rate. It starts once call progress is in voice mode.
void dp_vce_compression_init(VoiceDirection direction);

// Puts call progress into voice mode and starts the voice pump, idle.
void start_voice_pump();

// The card's monitor speaker: on at the transmit volume, or off.
void dp_vce_speaker(bool on);

// Starts or stops the hands-free form that is selected.
void dp_vce_speakerphone(bool on);

// Send +VGM and +VGS to whichever form is selected.
void send_microphone_gain();
void send_speaker_gain();

// These three return when the line services have finished.
void dp_vce_send_tone(u16 first_hz, u16 second_hz, Duration time);
void dp_vce_send_dtmf_tone(char digit, Duration time);
void dp_vce_flash();

// The line services have finished.
void dp_vce_wait_complete();

}  // namespace k41::controller
