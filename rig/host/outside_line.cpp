#include "rig/host/outside_line.h"

#include <charconv>

namespace rig {
namespace {

using std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t longest_request = 16;
constexpr std::string_view busy = "BUSY\n", up = "UP\n";

// What the line's clients may cost the rig, in real time (see WaitBudget). The debt is the line's, not a call's, so a
// slow client that hangs up and calls again owes what it owed before.
constexpr auto request_limit = 5s;
constexpr auto free_wait = 2ms;
constexpr auto longest_debt = 1s;
constexpr auto debt_window = 10s;

// A storm of connections is taken this many at a time, so that a caller behind it waits a few turns at most.
constexpr int most_newcomers_a_turn = 256;

std::optional<int> number_called(std::string_view request) {
    constexpr std::string_view call = "CALL ";
    if (!request.starts_with(call)) return std::nullopt;
    int number = 0;
    const auto [end, error] = std::from_chars(request.begin() + call.size(), request.end(), number);
    return error == std::errc() && end == request.end() ? std::optional(number) : std::nullopt;
}

}  // namespace

OutsideLine::OutsideLine(Exchange& exchange, int number, const Descriptor& folder, const std::string& name)
    : exchange_(exchange),
      number_(number),
      jack_(exchange.add_subscriber(number)),
      listener_(folder, name),
      budget_(free_wait, longest_debt, debt_window) {}

void OutsideLine::take_newcomers() {
    for (int taken = 0; taken < most_newcomers_a_turn; ++taken) {
        Descriptor newcomer = listener_.accept();
        if (!newcomer) return;
        if (client_) {
            newcomer.write_some(text_bytes(busy));
        } else {
            client_ = std::move(newcomer);
            state_ = State::reading_request;
            connected_at_ = steady_clock::now();
        }
    }
}

void OutsideLine::serve() {
    if (state_ == State::lost || (client_ && client_.hung_up())) drop_client();
    take_newcomers();
    if (state_ == State::reading_request) read_request();
    if (state_ == State::reading_request && steady_clock::now() - connected_at_ > request_limit) refuse();
    if (state_ == State::waiting && exchange_.state(number_) == CallState::ringing) {
        jack_.set_hook(true, exchange_.now());
        state_ = State::calling;
    }
    if (state_ == State::calling) follow_call();
    if (state_ == State::up && exchange_.state(number_) != CallState::talking) drop_client();
}

// A byte at a time, so that no sample that follows is taken for text.
void OutsideLine::read_request() {
    std::uint8_t byte = 0;
    while (byte != '\n') {
        if (request_.size() > longest_request) return refuse();
        if (client_.read_some({&byte, 1}) == 0) return;
        if (byte != '\r' && byte != '\n') request_ += static_cast<char>(byte);
    }
    if (budget_.spent()) {
        refuse();
    } else if (request_ == "WAIT") {
        state_ = State::waiting;
    } else if (const auto number = number_called(request_); number && exchange_.state(number_) == CallState::idle) {
        exchange_.place_call(number_, *number);
        state_ = State::calling;
    } else {
        refuse();
    }
}

void OutsideLine::follow_call() {
    const CallState call = exchange_.state(number_);
    if (call == CallState::ring_back || call == CallState::ringing) return;
    if (call != CallState::talking) return refuse();
    client_.write_some(text_bytes(up));
    state_ = State::up;
    station_.emplace(jack_, [this](auto heard, auto send) { exchange_block(heard, send); });
}

void OutsideLine::exchange_block(std::span<const std::int16_t> heard, std::span<std::int16_t> send) {
    if (state_ != State::up) return;
    const std::span out(reinterpret_cast<const std::uint8_t*>(heard.data()), heard.size_bytes());
    const std::span in(reinterpret_cast<std::uint8_t*>(send.data()), send.size_bytes());
    // One limit for the whole block, its sending and its answer.
    const auto begun = steady_clock::now();
    const bool answered = client_.ask(out, in, budget_.limit(patience, begun));
    if (budget_.charge(steady_clock::now() - begun) || !answered) state_ = State::lost;
}

void OutsideLine::refuse() {
    client_.write_some(text_bytes(busy));
    drop_client();
}

void OutsideLine::drop_client() {
    if (jack_.off_hook()) exchange_.hang_up(number_);
    station_.reset();
    client_ = Descriptor();
    request_.clear();
    state_ = State::vacant;
}

}  // namespace rig
