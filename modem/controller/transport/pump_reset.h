// Resets and power states of the data pump.
#pragma once

#include "modem/common/types.h"
#include "modem/cram/registers.h"

namespace k41::controller {

// How much of itself the pump re-initialises: the light form keeps the codec and the call's measurements.
enum class PumpInit : u8 { full = 0, light = 1 };
void send_pump_init(PumpInit kind);

void ResetDspPoweron();   // when the controller starts
void ResetDspInternal();  // when it stops
void ResetDspIdle();      // after every call: relays off, pump idle, line interface selected anew
void reset_dsp_without_hangup();
void mt_exit_spkrphn();

// Tells the pump which signals announce caller ID in this country, or none while +VCID is off.
void send_caller_id_triggers();

void WaitForDspReady();
void PutDspInReset();
void ReleaseDspReset();
bool WaitForDspResetDone();

enum class PowerRequest : u8 { full_on = 6, doze = 7, sleep = 8, sleep_until_ring = 9 };
void mt_SetPowerState(PowerRequest request);

// The power state that the pump was last put in.
inline PumpPowerMode DevPowerState = PumpPowerMode::d0;

}  // namespace k41::controller
