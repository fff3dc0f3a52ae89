#pragma once

#include <mutex>

// Calls into an owner's handlers that a stop can end for good: once close() returned, no call
// runs and none will. A call runs under the gate's lock, so calls never overlap and close()
// waits for the one running; a handler must therefore not close its own gate.
class HandlerGate {
  public:
    template <typename Call> void pass(Call&& call) {
        const std::lock_guard<std::mutex> guard(m_mutex);
        if (m_open) call();
    }
    void close() {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_open = false;
    }
    void open() {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_open = true;
    }

  private:
    std::mutex m_mutex;
    bool m_open = true;
};
