// The event queue of the AT command unit (ACU): the one way in for every other part of the controller.
// Events are only queued here; the state machine handles them later in the same pass or in the next.
#pragma once

#include <optional>
#include <type_traits>

#include "modem/controller/at/result_code.h"

namespace k41::controller {

// The comments name the type of each event's parameter.
enum class AcuEventType : u8 {
    message,      // AcuResultCode to print
    character,    // the terminal has typed something
    originate,    // OriginateKind
    answer,       //
    connect,      // ConnectKind
    idle,         // IdleReason
    hard_reset,   //
    link_status,  // the new system_status
    ring,         // call-progress code
    carrier_lost,
    hangup,   // AcuResultCode to print once on hook
    retrain,  //
    test,     // TestRequest
    parse,    // ParseReason
    v24,      // V24Change
    front_panel,
    escape,
    abandon,
    line_unavailable,
    line_in_use,
    onhook_status,
    digital_line,
};

enum class OriginateKind : u8 { dial_string, stored_number, no_dialling };
enum class ConnectKind : u8 { data, fax, synchronous, voice };
enum class IdleReason : u8 { command_mode, test_ended };
enum class TestRequest : u8 { local, remote, resume };
enum class ParseReason : u8 { command_line = 0, fax_class_changed = 1, voice_selected = 3, stored_line = 6 };
enum class V24Change : u8 { dtr_on = 1, dtr_off, rts_on, rts_off };

struct AcuEvent {
    AcuEventType type{};
    u8 param = 0;

    template <class Parameter>
    Parameter as() const {
        return static_cast<Parameter>(param);
    }
};

inline AcuEvent acu_event;  // the event being handled

// Twenty events can wait; one more is lost.
void build_event(AcuEventType type, u8 param = 0);

template <class Parameter>
requires std::is_enum_v<Parameter>
void build_event(AcuEventType type, Parameter param) { build_event(type, static_cast<u8>(param)); }

inline void post_result(AcuResultCode code) { build_event(AcuEventType::message, code); }
inline void post_hangup(AcuResultCode code) { build_event(AcuEventType::hangup, code); }

void init_event_que();
std::optional<AcuEvent> dq_event();

}  // namespace k41::controller
