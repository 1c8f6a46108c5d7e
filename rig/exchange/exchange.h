// A small telephone exchange with three-digit numbers. It works from samples and hook edges alone: it gives dial tone,
// decodes DTMF and pulses, rings with caller ID, connects calls over an impaired line, and offers call waiting.
#pragma once

#include "rig/exchange/signals.h"
#include "rig/line/network.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace rig {

enum class CallState {
    idle,
    dial_tone,
    dialling,
    ring_back,
    ringing,  // being called, during the pauses too
    talking,
    busy,
    congestion,
    released,  // the far end has hung up: silence, and busy tone after a while
};

// Something that the exchange decoded or did.
struct ExchangeEvent {
    enum class Kind {
        off_hook,
        tone_digit,
        pulse_digit,
        flash,
        hang_up,
        rung,
        connected,
        busy,
        unknown_number,
        call_waiting
    };

    Ticks time;
    int number;  // whose line it happened on
    Kind kind;
    char digit = 0;
    Ticks duration = 0;  // of a tone digit, a flash, or the last break of a pulse digit
};

class Exchange final : public Network {
public:
    explicit Exchange(const LineSettings& initial = default_line, std::uint64_t seed = 1);
    ~Exchange();

    // Adds a line. Odd numbers get a clock that is `clock_ppm` fast; even ones run on the network's. Calls to or from
    // a subscriber with `own_settings`, which must outlive the exchange's running, use those and not `settings`.
    Jack& add_subscriber(int number, const LineSettings* own_settings = nullptr);
    Jack& jack(int number);
    CallState state(int number) const;

    // For equipment that signals out of band: goes off hook and calls `to` at once.
    void place_call(int from, int to);
    // Likewise: goes on hook and clears at once.
    void hang_up(int number);

    // Lets calls to this number wait while it is talking, where they would otherwise get busy tone. A flash then swaps
    // the two calls.
    void allow_call_waiting(int number);
    // Announces a waiting call from beyond this exchange. A flash puts the subscriber through to silence.
    void announce_waiting_call(int number, const CallerId& caller);

    void reverse_polarity(int number);
    // Puts any signal on this line, from now: the ringing or the caller ID of another network, say.
    void send_signal(int number, Clip signal);

    const std::vector<ExchangeEvent>& log() const { return log_; }
    // The log as text, an event a line.
    std::string transcript() const;
    // Every digit decoded on this line so far.
    std::string digits_from(int number) const;

    TonePlan tones;
    bool sends_caller_id = true;

private:
    struct Subscriber;

    void carry(LineIndex first, int count) override;
    void complete(Jack& jack) override;
    void hook_set(Jack& jack) override;

    void watch_hook(Subscriber& line);
    void on_loop_closed(Subscriber& line, Ticks open_for);
    void on_flash(Subscriber& line, Ticks duration);
    void listen(Subscriber& line, LineIndex first, int count);
    void on_digit(Subscriber& line, ExchangeEvent::Kind kind, char digit, Ticks duration);
    void route(Subscriber& caller, int number);
    void connect(Subscriber& a, Subscriber& b);
    void alert(Subscriber& line, const CallerId& caller);
    void clear(Subscriber& line);
    void feed(Subscriber& line, LineIndex first, int count);
    void fill(Subscriber& line);
    void wake(Subscriber& line);
    Ticks next_look(const Subscriber& line) const;
    const ProgressTone* tone_for(const Subscriber& line) const;
    void enter(Subscriber& line, CallState state);
    void record(const Subscriber& line, ExchangeEvent::Kind kind, char digit = 0, Ticks duration = 0);

    std::uint64_t seed_;
    std::map<int, std::unique_ptr<Subscriber>> subscribers_;
    std::vector<Subscriber*> lines_;      // the same, in order of number
    std::vector<Subscriber*> by_number_;  // the same, at their numbers: for each period of each card
    struct ByNumber {
        bool operator()(const Subscriber* a, const Subscriber* b) const;
    };
    std::set<Subscriber*, ByNumber> awake_;           // looked at in every stretch
    std::set<std::pair<Ticks, Subscriber*>> asleep_;  // by when they must be looked at again
    std::vector<Subscriber*> lines_with_own_settings_;
    LineSettings present_;  // `settings` with any disturbance, in this stretch
    std::uint64_t settings_changes_ = 0;
    std::vector<ExchangeEvent> log_;
};

}  // namespace rig
