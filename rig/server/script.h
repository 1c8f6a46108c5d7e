// Procedures that take time. The server's protocols are written as straight-line coroutines that pause for one sample
// at each `co_await runner.next()`, and may await one another.
#pragma once

#include <coroutine>
#include <exception>
#include <utility>

namespace rig::server {

class [[nodiscard]] Script {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct ReturnToCaller : std::suspend_always {
        std::coroutine_handle<> await_suspend(Handle finished) const noexcept { return finished.promise().caller; }
    };

    struct promise_type {
        Script get_return_object() { return Script(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() { return {}; }
        ReturnToCaller final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }

        std::coroutine_handle<> caller = std::noop_coroutine();
    };

    Script() = default;
    Script(Script&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Script& operator=(Script other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~Script() {
        if (handle_) handle_.destroy();
    }

    bool await_ready() const { return false; }
    Handle await_suspend(std::coroutine_handle<> caller) {
        handle_.promise().caller = caller;
        return handle_;
    }
    void await_resume() const {}

private:
    friend class ScriptRunner;
    explicit Script(Handle handle) : handle_(handle) {}

    Handle handle_;
};

class ScriptRunner {
public:
    struct Pause : std::suspend_always {
        void await_suspend(std::coroutine_handle<> paused) const { runner->paused_ = paused; }
        ScriptRunner* runner;
    };

    // Abandons the script in progress, which must not be the one that calls this.
    void start(Script script) {
        script_ = std::move(script);
        paused_ = script_.handle_;
    }
    void stop() { start({}); }
    bool running() const { return bool(paused_); }

    void tick() {
        if (paused_) std::exchange(paused_, {}).resume();
    }
    Pause next() { return {{}, this}; }

private:
    Script script_;
    std::coroutine_handle<> paused_;
};

}  // namespace rig::server
