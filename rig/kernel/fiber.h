// A function with a stack of its own, which can stop in the middle and be continued later, all on one thread.
#pragma once

#include <cstddef>
#include <functional>

namespace rig {

class Fiber {
public:
    // `body` never returns: it suspends for the last time instead.
    explicit Fiber(std::function<void()> body);
    Fiber(const Fiber&) = delete;
    ~Fiber();

    // From outside: runs it until it suspends.
    void resume();
    // From inside.
    void suspend();

private:
    [[noreturn]] static void enter();

    std::function<void()> body_;
    void* stack_;
    void* own_pointer_;
    void* caller_pointer_ = nullptr;
    const void* caller_stack_ = nullptr;
    std::size_t caller_stack_size_ = 0;
};

}  // namespace rig
