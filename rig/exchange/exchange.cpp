// Every few milliseconds each line's hook and signal are looked at, which may move calls on, and then each line is fed
// with what its state calls for.
//
// Every card's period ends at its own moment, so with many lines these stretches are a few samples long. A line is
// therefore filled in only when what it hears changes or when its equipment asks: once a period. And a line in a
// steady state (on hook and idle, or talking) sleeps: it is not looked at in each stretch, but woken by what can change
// it (its hook, its own or its peer's new state, a change of settings) or at the next moment when a timer of its
// would run out. Looking at it then gives what looking at it in every stretch would.
#include "rig/exchange/exchange.h"

#include "rig/exchange/dtmf_receiver.h"
#include "rig/line/path.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace rig {
namespace {

using Kind = ExchangeEvent::Kind;

constexpr std::size_t number_length = 3;

// How long the loop is open tells a dial pulse (60 ms) from a flash (500 ms) from a hang-up.
constexpr Ticks shortest_pulse = from_ms(20);
constexpr Ticks shortest_flash = from_ms(200);
constexpr Ticks shortest_hang_up = from_ms(800);
constexpr Ticks pulse_digit_gap = from_ms(200);

constexpr Ticks silence_after_release = from_ms(4000);
constexpr double caller_id_after_ring_ms = 600;
constexpr Ticks acknowledgement_wait = from_ms(260);  // the equipment's 100 ms to respond, its digit, and the way here
constexpr double caller_id_after_acknowledgement_ms = 80;

// Lines whose equipment does not ask are filled in at least this often, well within the tracks' history.
constexpr int longest_deferral = line_samples(50);

constexpr LineIndex index_at(Ticks time) { return (time + ticks_per_line_sample - 1) / ticks_per_line_sample; }

// What a line hears over a stretch, as decided at its start. Settings are known by where they come from and by the
// count of changes to any of them, so that deciding costs no copy.
struct Feed {
    const void* settings_from = nullptr;
    std::uint64_t settings_changes = 0;
    bool loop_closed = false;
    Jack* far = nullptr;  // whose signal comes through, if anyone's
    const ProgressTone* tone = nullptr;
    LineIndex tone_start = 0;

    bool operator==(const Feed&) const = default;
};

}  // namespace

struct Exchange::Subscriber {
    Subscriber(Exchange& exchange, int own_number, const LineSettings* settings)
        : number(own_number),
          own_settings(settings),
          jack(exchange),
          path(exchange.seed_ * 1000 + own_number),
          exchange_(exchange) {
        jack.number = own_number;
    }

    bool collecting_digits() const { return state == CallState::dial_tone || state == CallState::dialling; }

    // Plays `signal` after a pause, and returns the time at which it will end.
    Ticks announce(Clip signal, double after_ms = 0) {
        exchange_.fill(*this);
        clip = std::move(signal);
        clip_start = index_at(jack.network.now()) + line_samples(after_ms);
        return (clip_start + std::ssize(clip)) * ticks_per_line_sample;
    }

    const int number;
    const LineSettings* const own_settings;
    Jack jack;
    Path path;

    CallState state = CallState::idle;
    Ticks state_since = 0;
    Subscriber* peer = nullptr;

    bool loop_closed = false;
    Ticks last_edge = 0;
    int pulses = 0;
    Ticks last_break = 0;
    DtmfReceiver dtmf;
    std::string dialled;

    Clip clip;
    LineIndex clip_start = 0;

    LineSettings own_present;  // `own_settings` with any disturbance, in this stretch

    Feed decided;  // from `filled` up to `decided_until`, not yet filled in
    LineSettings decided_settings;
    LineIndex filled = 0;
    LineIndex decided_until = 0;  // a sleeping line's decision holds up to the present
    bool awake = true;
    Ticks wake_at = 0;  // if asleep

    bool call_waiting_allowed = false;
    bool second_call = false;              // a flash swaps `peer` and `other`
    Subscriber* other = nullptr;           // waiting or held; null if it is beyond this exchange
    std::optional<CallerId> waiting_call;  // to be sent if the equipment acknowledges the alert
    Ticks muted_until = 0;

private:
    Exchange& exchange_;
};

Exchange::Exchange(const LineSettings& initial, std::uint64_t seed) : Network(initial), seed_(seed) {}
Exchange::~Exchange() = default;

Jack& Exchange::add_subscriber(int number, const LineSettings* own_settings) {
    auto& line = subscribers_[number];
    if (!line) {
        line = std::make_unique<Subscriber>(*this, number, own_settings);
        line->filled = line->decided_until = index_at(now());
        lines_.insert(std::ranges::upper_bound(lines_, number, {}, &Subscriber::number), line.get());
        awake_.insert(line.get());
        if (number >= std::ssize(by_number_)) by_number_.resize(number + 1);
        by_number_[number] = line.get();
        if (own_settings) {
            line->own_present = disturbed(*own_settings);
            lines_with_own_settings_.push_back(line.get());
        }
    }
    line->jack.clock_ppm = number % 2 ? settings.clock_ppm : 0;
    return line->jack;
}

Jack& Exchange::jack(int number) { return subscribers_.at(number)->jack; }
CallState Exchange::state(int number) const { return subscribers_.at(number)->state; }
void Exchange::allow_call_waiting(int number) { subscribers_.at(number)->call_waiting_allowed = true; }
void Exchange::announce_waiting_call(int number, const CallerId& caller) { alert(*subscribers_.at(number), caller); }
void Exchange::reverse_polarity(int number) { send_signal(number, polarity_reversal_signal()); }

void Exchange::send_signal(int number, Clip signal) { subscribers_.at(number)->announce(std::move(signal)); }

void Exchange::place_call(int from, int to) {
    Subscriber& caller = *subscribers_.at(from);
    if (caller.state != CallState::idle) clear(caller);
    caller.jack.set_hook(true, now());
    watch_hook(caller);
    route(caller, to);
}

void Exchange::hang_up(int number) {
    Subscriber& line = *subscribers_.at(number);
    line.jack.set_hook(false, now());
    watch_hook(line);
    if (line.state != CallState::idle && line.state != CallState::ringing) clear(line);
}

bool Exchange::ByNumber::operator()(const Subscriber* a, const Subscriber* b) const { return a->number < b->number; }

void Exchange::carry(LineIndex first, int count) {
    const auto update = [&](LineSettings& present, const LineSettings& steady) {
        const LineSettings now_present = disturbed(steady);
        if (now_present == present) return;
        present = now_present;
        ++settings_changes_;
    };
    const std::uint64_t changes = settings_changes_;
    update(present_, settings);
    for (Subscriber* line : lines_with_own_settings_) update(line->own_present, *line->own_settings);
    if (settings_changes_ != changes)
        for (Subscriber* line : lines_) wake(*line);
    while (!asleep_.empty() && asleep_.begin()->first <= now()) wake(*asleep_.begin()->second);

    // Lines woken here are looked at in this stretch if their turn is still to come, as they would have been anyway.
    for (Subscriber* line : awake_) {
        watch_hook(*line);
        listen(*line, first, count);
    }
    for (auto next = awake_.begin(); next != awake_.end();) {
        Subscriber& line = **next;
        feed(line, first, count);
        if (const Ticks at = next_look(line); at > now()) {
            line.awake = false;
            line.wake_at = at;
            asleep_.emplace(at, &line);
            next = awake_.erase(next);
        } else {
            ++next;
        }
    }
}

void Exchange::complete(Jack& jack) { fill(*by_number_[jack.number]); }
void Exchange::hook_set(Jack& jack) { wake(*by_number_[jack.number]); }

// Wakes the line, and those whose hearing depends on it.
void Exchange::wake(Subscriber& line) {
    for (Subscriber* each : {&line, line.peer, line.other}) {
        if (!each || each->awake) continue;
        asleep_.erase({each->wake_at, each});
        each->awake = true;
        each->decided_until = index_at(now());
        awake_.insert(each);
    }
}

// When the line must be looked at again if nothing wakes it; the present if it must not sleep.
Ticks Exchange::next_look(const Subscriber& line) const {
    if (line.jack.off_hook() != line.loop_closed || line.collecting_digits() || line.waiting_call || line.pulses > 0 ||
        line.state == CallState::ringing)
        return now();
    Ticks at = (line.filled + longest_deferral - 1) * ticks_per_line_sample + 1;
    const auto not_before = [&](Ticks time) {
        if (time > now()) at = std::min(at, time);
    };
    if (!line.loop_closed && line.state != CallState::idle) not_before(line.last_edge + shortest_hang_up);
    if (line.state == CallState::released) not_before(line.state_since + silence_after_release);
    not_before(line.muted_until);
    if (const Subscriber* peer = line.peer) {
        not_before(peer->muted_until);
        if (!peer->loop_closed) not_before(peer->last_edge + from_ms(line.decided_settings.delay_ms));
    }
    return at;
}

void Exchange::watch_hook(Subscriber& line) {
    const Ticks steady_for = now() - line.last_edge;
    if (line.jack.off_hook() != line.loop_closed) {
        line.loop_closed = !line.loop_closed;
        line.last_edge = now();
        wake(line);
        if (line.loop_closed) on_loop_closed(line, steady_for);
    } else if (!line.loop_closed) {
        if (steady_for >= shortest_hang_up && line.state != CallState::idle && line.state != CallState::ringing)
            clear(line);
    } else if (line.pulses > 0 && steady_for >= pulse_digit_gap) {
        on_digit(line, Kind::pulse_digit, static_cast<char>('0' + std::exchange(line.pulses, 0) % 10), line.last_break);
    }
}

void Exchange::on_loop_closed(Subscriber& line, Ticks open_for) {
    if (line.state == CallState::idle) {
        record(line, Kind::off_hook);
        enter(line, CallState::dial_tone);
    } else if (line.state == CallState::ringing) {
        record(line, Kind::off_hook);
        connect(line, *line.peer);
    } else if (open_for >= shortest_flash) {
        on_flash(line, open_for);
    } else if (open_for >= shortest_pulse && line.collecting_digits()) {
        ++line.pulses;
        line.last_break = open_for;
        enter(line, CallState::dialling);
    }
}

void Exchange::on_flash(Subscriber& line, Ticks duration) {
    record(line, Kind::flash, 0, duration);
    if (line.second_call) {
        std::swap(line.peer, line.other);
        if (line.peer)
            connect(line, *line.peer);
        else
            enter(line, CallState::talking);
    } else if (!line.peer) {
        line.dialled.clear();
        enter(line, CallState::dial_tone);
    }
}

void Exchange::listen(Subscriber& line, LineIndex first, int count) {
    if (now() >= line.muted_until) line.waiting_call.reset();
    if (!line.loop_closed || !(line.collecting_digits() || line.waiting_call)) return;
    if (const auto digit = line.dtmf.listen(line.jack.sent.at(first, count)))
        on_digit(line, Kind::tone_digit, digit->key, digit->duration);
}

void Exchange::on_digit(Subscriber& line, Kind kind, char digit, Ticks duration) {
    record(line, kind, digit, duration);
    if (line.collecting_digits()) {
        enter(line, CallState::dialling);
        line.dialled += digit;
        if (line.dialled.size() < number_length) return;
        const bool numeric = line.dialled.find_first_not_of("0123456789") == std::string::npos;
        route(line, numeric ? std::stoi(line.dialled) : -1);
    } else if (line.waiting_call && (digit == 'A' || digit == 'D')) {
        line.muted_until =
            line.announce(caller_id_signal(*line.waiting_call, true), caller_id_after_acknowledgement_ms) + from_ms(50);
        line.waiting_call.reset();
        wake(line);
    }
}

void Exchange::route(Subscriber& caller, int number) {
    const auto found = subscribers_.find(number);
    if (found == subscribers_.end()) {
        record(caller, Kind::unknown_number);
        return enter(caller, CallState::congestion);
    }
    Subscriber& called = *found->second;
    const CallerId identity{std::to_string(caller.number)};
    if (called.state == CallState::idle) {
        record(called, Kind::rung);
        called.peer = &caller;
        enter(called, CallState::ringing);
        if (sends_caller_id)
            called.announce(caller_id_signal(identity, false), tones.ringing.on_ms + caller_id_after_ring_ms);
    } else if (called.state == CallState::talking && called.call_waiting_allowed && !called.second_call) {
        called.other = &caller;
        alert(called, identity);
    } else {
        record(caller, Kind::busy);
        return enter(caller, CallState::busy);
    }
    caller.peer = &called;
    enter(caller, CallState::ring_back);
}

void Exchange::connect(Subscriber& a, Subscriber& b) {
    for (Subscriber* line : {&a, &b}) {
        record(*line, Kind::connected);
        enter(*line, CallState::talking);
        fill(*line);
        line->clip.clear();
    }
}

void Exchange::alert(Subscriber& line, const CallerId& caller) {
    record(line, Kind::call_waiting);
    line.second_call = true;
    line.muted_until = line.announce(call_waiting_signal()) + acknowledgement_wait;
    line.dtmf = {};
    if (sends_caller_id) line.waiting_call = caller;
    wake(line);
}

void Exchange::clear(Subscriber& line) {
    record(line, Kind::hang_up);
    for (Subscriber* far : {std::exchange(line.peer, nullptr), std::exchange(line.other, nullptr)}) {
        if (!far) continue;
        if (far->other == &line) {
            far->other = nullptr;
            far->second_call = false;
        } else {
            far->peer = nullptr;
            fill(*far);
            far->clip.clear();
            enter(*far, far->state == CallState::ringing ? CallState::idle : CallState::released);
        }
    }
    line.second_call = false;
    line.pulses = 0;
    line.dialled.clear();
    line.dtmf = {};
    fill(line);
    line.clip.clear();
    enter(line, CallState::idle);
}

void Exchange::feed(Subscriber& line, LineIndex first, int count) {
    const Subscriber* peer = line.peer;
    const Subscriber* owner = line.own_settings ? &line : peer && peer->own_settings ? peer : nullptr;
    const LineSettings& present = owner ? owner->own_present : present_;
    if (line.number % 2) line.jack.clock_ppm = present.clock_ppm;

    // What arrives now left the far end one delay ago, so it counts whether that loop was closed then: a frame sent
    // just before a hang-up still crosses a long line.
    const auto sent_off_hook = [&](const Subscriber& far) {
        return far.loop_closed || now() - far.last_edge < from_ms(present.delay_ms);
    };
    const bool through = line.state == CallState::talking && peer && peer->peer == &line && line.loop_closed &&
                         sent_off_hook(*peer) && now() >= std::max(line.muted_until, peer->muted_until);
    const Feed next{.settings_from = owner,
                    .settings_changes = settings_changes_,
                    .loop_closed = line.loop_closed,
                    .far = through ? &line.peer->jack : nullptr,
                    .tone = present.cut ? nullptr : tone_for(line),
                    .tone_start = index_at(line.state_since)};

    line.jack.ringing =
        line.state == CallState::ringing && !present.cut && tones.ringing.on_at(first - next.tone_start);

    if (next != line.decided || line.decided_until != first || first - line.filled >= longest_deferral) {
        fill(line);
        line.decided = next;
        line.decided_settings = present;
        if (!line.loop_closed) line.decided_settings.near_echo_db = no_echo;
        line.filled = first;
    }
    line.decided_until = first + count;
}

void Exchange::fill(Subscriber& line) {
    if (!line.awake) line.decided_until = index_at(now());
    const LineIndex first = line.filled;
    const int count = static_cast<int>(line.decided_until - first);
    if (count <= 0) return;
    line.filled = line.decided_until;
    const Feed& feed = line.decided;
    line.path.carry(line.decided_settings, feed.far, line.jack, first, count);
    if (line.decided_settings.cut) return;

    const std::span<float> heard = line.jack.heard.at(first, count);
    if (feed.tone) feed.tone->add_to(heard, first - feed.tone_start);
    const LineIndex clip_end = std::min(first + count, line.clip_start + std::ssize(line.clip));
    for (LineIndex i = std::max(first, line.clip_start); i < clip_end; ++i)
        heard[static_cast<std::size_t>(i - first)] += line.clip[static_cast<std::size_t>(i - line.clip_start)];
}

const ProgressTone* Exchange::tone_for(const Subscriber& line) const {
    if (!line.loop_closed) return line.state == CallState::ringing ? &tones.ringing : nullptr;
    switch (line.state) {
    case CallState::dial_tone: return &tones.dial;
    case CallState::ring_back: return &tones.ring_back;
    case CallState::busy: return &tones.busy;
    case CallState::congestion: return &tones.congestion;
    case CallState::released: return now() - line.state_since >= silence_after_release ? &tones.busy : nullptr;
    default: return nullptr;
    }
}

void Exchange::enter(Subscriber& line, CallState state) {
    line.state = state;
    line.state_since = now();
    wake(line);
}

void Exchange::record(const Subscriber& line, Kind kind, char digit, Ticks duration) {
    log_.push_back({now(), line.number, kind, digit, duration});
}

std::string Exchange::transcript() const {
    constexpr const char* names[] = {"off hook", "tone digit", "pulse digit", "flash",          "hang-up",
                                     "rung",     "connected",  "busy",        "unknown number", "call waiting"};
    std::string text;
    for (const ExchangeEvent& event : log_) {
        char line[80];
        std::snprintf(line, sizeof line, "%9.3f  %d %s %c\n", to_seconds(event.time), event.number,
                      names[static_cast<int>(event.kind)], event.digit ? event.digit : ' ');
        text += line;
    }
    return text;
}

std::string Exchange::digits_from(int number) const {
    std::string digits;
    for (const ExchangeEvent& event : log_)
        if (event.number == number && event.digit) digits += event.digit;
    return digits;
}

}  // namespace rig
